// qzterm: the terminal's program. Chooses and fills the terminal home, makes sure only one
// terminal runs on it, builds the main frame and its window, and runs a script when asked.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <QFont>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/app_constants.h"
#include "app/command_line.h"
#include "app/display_commands.h"
#include "app/formula_library.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/quote_connection.h"
#include "app/quote_menus.h"
#include "alerts/price_alerts.h"
#include "alerts/user_blocks.h"
#include "chart/trading_times.h"
#include "app/script.h"
#include "app/sys_control.h"
#include "app/terminal_home.h"
#include "gui/drawing_dialogs.h"
#include "gui/alert_dialogs.h"
#include "gui/font_faces.h"
#include "gui/header_set_dialog.h"
#include "gui/multi_contract_dialog.h"
#include "gui/main_window.h"
#include "gui/page_printer.h"
#include "app/page_printing.h"
#include "gui/period_dialog.h"
#include "gui/message_pump.h"
#include "gui/news_windows.h"
#include "gui/qt_host.h"
#include "gui/quote_dialogs.h"
#include "gui/colour_dialog.h"
#include "gui/comm_options_dialog.h"
#include "gui/formula_manager_dialog.h"
#include "gui/script_runner.h"
#include "gui/trade_manager_window.h"
#include "gui/single_instance.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "quote/transport/tcp_transport.h"
#include "info/financial_news.h"
#include "tradeview/trade_commands.h"
#include "views/report_boards.h"
#include "views/special_pages.h"
#include "chartview/chart_dialog_commands.h"
#include "chartview/chart_pages.h"
#include "gui/qt_chart_dialogs.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char c = 1;
  // Only write(2) is safe here; the UI thread reads the pipe and closes the window properly.
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

bool haveDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;  // the user chose a platform (offscreen, xcb, ...)
  return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
         (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz;
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine cl = parseCommandLine(args);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "qzterm: %s\n", cl.error.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(commandLineHelp().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }

  // Check the script before anything starts, so a typo costs nothing.
  std::vector<ScriptStep> script;
  if (!cl.script.empty()) {
    const auto source = readWholeFile(cl.script);
    if (!source) {
      std::fprintf(stderr, "qzterm: cannot read script %s\n", cl.script.c_str());
      return 2;
    }
    auto parsed = parseScript(*source);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "script: %s\n", parsed.error.c_str());
      return 2;
    }
    script = std::move(parsed.steps);
  }

  const HomeChoice home = chooseTerminalHome(cl.home);
  if (!home.error.empty()) {
    std::fprintf(stderr, "qzterm: %s\n", home.error.c_str());
    return 2;
  }
  const PopulateResult filled = populateTerminalHome(home.path, findShippedDefaults(argv[0]));
  if (!filled.error.empty()) std::fprintf(stderr, "qzterm: %s\n", filled.error.c_str());
  if (!std::filesystem::is_directory(home.path)) return 1;
  // The diagnostic log lives in the home; lines also go to stderr.
  diagLog().openFile(home.path / "qzterm.log");

  if (!haveDisplay()) {
    std::fprintf(stderr, "qzterm: no display, running offscreen\n");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("qzterm");
  QApplication::setApplicationVersion(kVersionText);
  // The desktop entry installed as qzterm.desktop: lets the desktop match the window to its entry.
  QGuiApplication::setDesktopFileName("qzterm");
  // Menus, dialogs and the status bar are Chinese: use a font that has the glyphs.
  QFont uiFont(QString::fromStdString(installedFamilyFor("宋体")));
  uiFont.setPixelSize(13);
  QApplication::setFont(uiFont);

  SingleInstance instance(QString::fromStdString(home.path.string()));
  if (instance.raiseRunningInstance()) {
    std::fprintf(stderr, "qzterm: a terminal is already running on %s; brought it to the front\n",
                 home.path.c_str());
    return 0;
  }

  SystemClock clock;
  MessageLoop loop(clock);
  QtHost host;
  auto frame = std::make_unique<CMainFrame>(loop, host, home.path);
  TcpTransport transport(loop);
  CommOptionsDialog commOptions;
  transport.setCommOptionsEditor(&commOptions);
  QtSessionUi sessionUi;
  QuoteConnection quote(*frame, transport, sessionUi);
  QtDisplayDialogs displayDialogs(host);
  // The palette and fonts come first: they must be loaded before anything is drawn.
  DisplayCommands display(*frame, CSysControl::instance(), &displayDialogs);
  frame->addComponent(&display);
  frame->addComponent(&quote);
  // The quote menus name the boards' lists; user blocks and alerts act on boards and pushes.
  QuoteMenus quoteMenus(*frame);
  frame->addComponent(&quoteMenus);
  // The news: titles, lists, the text window and the menu "财经信息".
  QtNewsWindows newsWindows(host);
  FinancialNews news(*frame, quote, &newsWindows);
  frame->addComponent(&news);
  ReportBoards boards(*frame, quote);
  frame->addComponent(&boards);
  boards.setQuoteMenus(&quoteMenus);
  // The ranking pages, the big-order detail page and the two-index page.
  SpecialPages specialPages(*frame, quote, boards);
  frame->addComponent(&specialPages);
  TradingTimes nightTimes;
  nightTimes.load(home.path);
  boards.setTradingTimes(&nightTimes);
  UserBlocks userBlocks(*frame, quote, quoteMenus);
  frame->addComponent(&userBlocks);
  boards.setUserBlockEdited([&userBlocks](const BoardList& list) { userBlocks.boardEdited(list); });
  PriceAlerts alerts(*frame, quote);
  frame->addComponent(&alerts);
  alerts.setSound([] { QApplication::beep(); });
  QtPeriodDialogs periodDialogs(host);
  PeriodSettings periods(*frame, &periodDialogs);
  frame->addComponent(&periods);
  // The formula store: built from the shipped system formulas on the first start.
  QtFormulaDialogs formulaDialogs(host);
  FormulaLibrary formulas(*frame, &formulaDialogs);
  frame->addComponent(&formulas);
  boards.setCompoundFields(&formulas.compoundFields(), &formulas.compoundCalculator());
  // The technical charts open on the instrument of the active board's selected row.
  ChartPages charts(*frame, quote, formulas);
  charts.setSelectionSource([&frame]() -> std::optional<CodeKey> {
    auto* board = dynamic_cast<CReportPageView*>(frame->activeView());
    if (!board || board->table().selectedRow() >= board->rows().size()) return std::nullopt;
    return board->rows()[board->table().selectedRow()].key;
  });
  // The chart's dialogs and the history minute chart.
  QtChartDialogs chartDialogs;
  ChartDialogServices chartDialogServices;
  chartDialogServices.dialogs = &chartDialogs;
  chartDialogServices.host = &host;
  chartDialogServices.factory = [&charts] { return charts.factory(); };
  chartDialogServices.tables = [&quote]() -> const CodeTables* { return quote.market() ? &quote.market()->tables() : nullptr; };
  chartDialogServices.sendRequest = [&quote](std::string packet, WindowHandle page) {
    return quote.session() && quote.session()->sendRequest(std::move(packet), page);
  };
  chartDialogServices.nextSerial = [&quote] { return quote.session() ? quote.session()->nextSerial() : uint16_t{0}; };
  chartDialogServices.categories = [&formulas] { return formulaCategoriesOf(formulas.config()); };
  ChartDialogCommands chartDialogCommands(std::move(chartDialogServices));
  charts.setDialogHandler(
      [&chartDialogCommands](CTechAnalisysPageView& page, uint32_t command) { return chartDialogCommands.handle(page, command); });
  charts.setDrawingDialogs([](const TextFigureInput& initial) { return runTextFigureDialog(initial); },
                           [](uint32_t bits) { return runDrawSettingsDialog(bits); });
  charts.usePeriodSettings(&periods);
  charts.setColumnCatalogue(&boards.catalogue());
  // The multi-contract chart's legs are the ones picked on the boards.
  charts.setArbitrageLegs([&boards] {
    return std::array<std::optional<CodeRef>, 2>{boards.arbitrageContract(false), boards.arbitrageContract(true)};
  });
  frame->addComponent(&charts);
  // Printing and pictures of the active page: its entries end the system menu, before "退出".
  QtPagePrinter pagePrinter;
  PagePrinting printing(*frame, &pagePrinter);
  frame->addComponent(&printing);
  // Trading: "朔衡交易师" opens the trade manager, docked under the pages.
  TradeCommands* tradeCommands = nullptr;
  QtTradeDialogs tradeDialogs([&tradeCommands]() -> TradeManager* {
    return tradeCommands ? tradeCommands->manager() : nullptr;
  });
  TradeManagerServices tradeServices;
  tradeServices.dialogs = &tradeDialogs;
  tradeServices.beep = [] { QApplication::beep(); };
  TradeCommands trade(*frame, tradeServices);
  tradeCommands = &trade;
  frame->addComponent(&trade);
  frame->create();
  sessionUi.setConnectingButtonHandler([&quote] {
    if (quote.session()) quote.session()->connectingDialogButton();
  });
  MainWindow window(*frame);
  frame->setMenusChanged([&window] { window.rebuildMenus(); });
  const auto quoteTables = [&quote]() -> const CodeTables* { return quote.market() ? &quote.market()->tables() : nullptr; };
  AlertWindow alertWindow(alerts, &window);
  alerts.setWindowChanged([&alertWindow] { alertWindow.refresh(); });
  alerts.setSettingsDialog(
      [&window, quoteTables](AlertSettingsModel& model) { return runAlertSettingsDialog(model, quoteTables(), &window); });
  userBlocks.setSetupDialog(
      [&window, quoteTables](BlockSetupModel& model) { runBlockSetupDialog(model, quoteTables(), &window); });
  boards.setHeaderSetDialog([&window](HeaderSetEditor& editor) { return runHeaderSetDialog(editor, &window); });
  charts.setMultiContractDialog([&window, &host, quoteTables](MultiContractSetup& setup) {
    return runMultiContractDialog(setup, quoteTables(), host, &window);
  });
  // The chart's right-click menu goes through the host like the board's, with each entry's state
  // asked of the frame when it opens.
  charts.setPopupMenu([&host, &frame](const std::vector<MenuEntry>& entries, const Point& where) {
    return host.popupMenu(popupItemsOf(entries, [&frame](uint32_t command) -> std::optional<CommandState> {
                            return frame->commandState(command);
                          }),
                          where);
  });
  host.setParentWindow(&window);
  sessionUi.setParentWindow(&window);
  commOptions.setParentWindow(&window);
  displayDialogs.setParentWindow(&window);
  periodDialogs.setParentWindow(&window);
  formulaDialogs.setParentWindow(&window);
  chartDialogs.setParentWindow(&window);
  newsWindows.setParentWindow(&window);
  pagePrinter.setParentWindow(&window);
  tradeDialogs.setMainWindow(&window);
  host.setStatusSink([&window](int pane, const std::string& text) {
    window.setStatusText(pane, QString::fromStdString(text));
  });
  host.setNoticeClosed([&frame](int id) { frame->notices().closed(id); });
  for (const StatusPane& pane : frame->statusPanes()) window.setStatusText(pane.id, QString::fromStdString(pane.text));
  instance.listen([&window] { window.bringToFront(); });
  MessagePump pump(loop);
  window.show();

  // Ctrl-C and SIGTERM close the window the normal way, so settings are saved and the quote
  // connection is closed.
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&window] {
      char c;
      while (::read(g_signalPipe[0], &c, 1) > 0) {
      }
      window.close();
      QApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }

  std::unique_ptr<ScriptRunner> runner;
  if (!cl.script.empty()) {
    runner = std::make_unique<ScriptRunner>(window, *frame, std::move(script), [](int status) {
      QApplication::exit(status);
    });
    runner->setPdfPrinter([&printing](const QString& file) {
      const auto job = printing.activeJob();
      return job && QtPagePrinter::printToPdf(*job, file);
    });
    TradeScriptHooks tradeHooks;
    tradeHooks.login = [&trade](const std::string& account, const std::string& password) {
      return trade.scriptLogin(account, password);
    };
    tradeHooks.loggedIn = [&trade](std::string& why) -> std::optional<bool> {
      if (!trade.manager()) {
        why = "the trade window is not open";
        return std::nullopt;
      }
      return trade.manager()->allLoggedIn(why);
    };
    tradeHooks.order = [&trade](const std::string& account, const ScriptOrder& o) -> std::string {
      if (!trade.manager()) return "the trade window is not open";
      return trade.manager()->placeOrder(account, {o.instrument, o.sell, o.offset, o.lots, o.price, o.condition});
    };
    tradeHooks.cancel = [&trade](const std::string& account, int64_t number) -> std::string {
      if (!trade.manager()) return "the trade window is not open";
      return trade.manager()->cancelOrder(account, number);
    };
    tradeHooks.ordersSettled = [&trade](int64_t count, std::string& why) {
      if (!trade.manager()) {
        why = "the trade window is not open";
        return false;
      }
      return trade.manager()->ordersSettled(count, why);
    };
    runner->setTradeHooks(std::move(tradeHooks));
    runner->start();
  }
  const int status = app.exec();
  frame->close();
  runner.reset();
  return status;
}
