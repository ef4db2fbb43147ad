// The chart's dialog commands on a real chart page against the simulated market: indicator
// selection with its refusals, the parameter and colour dialog changing the indicator and its
// layout entry, the chart data window, and Enter on a day bar opening the history minute chart
// with the simulator's answer.
#include <gtest/gtest.h>

#include <deque>

#include "app/app_constants.h"
#include "chartview/chart_dialog_commands.h"
#include "chartview/chart_layout_store.h"
#include "chartview/history_minute_chart.h"
#include "chartview/tech_analisys_page_view.h"
#include "chartview/tech_obj_former.h"
#include "chartview_env.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/recording_canvas.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/minute_packets.h"
#include "quote/transport/transport_event.h"
#include "sim/sim_bar_history.h"
#include "sim/sim_minute_answer.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

using test::ChartEnv;

// Answers the dialogs as a user would: a formula name to pick, an edit of the parameters.
class ScriptedChartDialogs : public ChartDialogs {
 public:
  // Formula names to pick, one per selection dialog shown. An empty queue or a nullopt entry
  // cancels the dialog, and a name the model cannot find also returns no choice.
  std::deque<std::optional<std::string>> picks;
  // Edits the parameter model and returns whether OK was pressed. While it is unset, every
  // parameter dialog is cancelled.
  std::function<bool(IndicatorParamModel&)> editParams;
  // Counts the selection dialogs shown, so a test can tell a refusal made before the dialog from
  // one made after it.
  int selectShown = 0;
  std::vector<std::string> paramTitles;
  std::vector<std::string> groupsShown;  // the selection tree's groups, last shown
  std::vector<ChartDataModel> dataShown;

  // The groups are recorded before a pick is taken, so groupsShown is filled even when the dialog
  // is cancelled.
  std::optional<size_t> runIndicatorSelect(const IndicatorSelectModel& model, HostServices&) override {
    ++selectShown;
    groupsShown.clear();
    for (const auto& g : model.groups()) groupsShown.push_back(g.name);
    if (picks.empty()) return std::nullopt;
    const auto pick = picks.front();
    picks.pop_front();
    return pick ? model.find(*pick) : std::nullopt;
  }
  bool runIndicatorParams(IndicatorParamModel& model, HostServices&) override {
    paramTitles.push_back(model.title());
    return editParams ? editParams(model) : false;
  }
  // Keeps a copy of each data model shown, so its rows and columns can be checked after the
  // command returns.
  void runChartData(const ChartDataModel& model, HostServices&) override { dataShown.push_back(model); }
};

// Builds a stock day chart page wired to the simulated market. Its dialog commands are answered by
// ScriptedChartDialogs, and every outgoing request is captured in sent rather than going out
// through a transport.
class ChartDialogCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs the simulator for 240 steps of 15 seconds (one hour) from 9:30 so it has prices, then
    // moves now to the same point so the page's time matches the market's.
    for (int i = 0; i < 240; ++i) market.advance(now + i * 15, false);
    now += 240 * 15;
    // The code tables must accept the simulator's securities and futures packets before a stock
    // can be found and a chart opened.
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    // Takes the first stock in the universe as the chart's instrument.
    for (size_t i = 0; i < market.securitiesCount(); ++i) {
      const SecurityInfo& s = market.universe().securities()[i];
      if (s.kind == SecurityKind::Stock) {
        stock = CodeKey::make(s.market, s.code);
        break;
      }
    }
    // Colours come from the shipped InitColor.cfg and then from an empty profile file.
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    ChartDialogServices ds;
    ds.dialogs = &dialogs;
    ds.host = &host;
    ds.factory = [] { return &ChartEnv::get().factory(); };
    ds.tables = [this] { return &tables; };
    // Each request is stored and reported as sent; the tests answer requests themselves through
    // the simulator.
    ds.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    // The counter is incremented before it is returned, so serials start at 101. Both service sets
    // share this counter.
    ds.nextSerial = [this] { return ++serial; };
    commands = std::make_unique<ChartDialogCommands>(std::move(ds));

    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    // Both data roots point at a folder inside the temp directory that is never created.
    services.roots.futures = dir.path() / "none";
    services.roots.securities = dir.path() / "none";
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
    services.now = [this] { return now; };
    // Messages from the page go to the scripted host's box list, where boxTexts reads them back.
    services.message = [this](const std::string& text) { host.messageBox(text, "", MessageBoxButtons::Ok, MessageBoxIcon::Warning); };
    // The lambda reads commands at call time. A test that replaces commands after SetUp therefore
    // changes what the page's dialog commands run.
    services.dialog = [this](CTechAnalisysPageView& page, uint32_t command) { return commands->handle(page, command); };
    env.sysControl = &sys;
    env.host = &host;
  }

  // A day chart of the stock with its bars from the simulator.
  std::unique_ptr<CTechAnalisysPageView> openStockDayChart() {
    // The day period goes in the request parameter, and the stock's code key is copied byte for
    // byte into the target.
    PageRequest r = PageRequest::ofType(kPageTypeTechSecurity);
    r.parameter = static_cast<uint32_t>(KLinePeriod::Day);
    std::memcpy(r.target, &stock, sizeof stock);
    auto page = std::make_unique<CTechAnalisysPageView>(loop, r, env, services);
    page->setClientRect(Rect{0, 0, 1000, 600});
    // Building the page must have sent the bar request. SimBarHistory, using the same seed as the
    // market, answers the last request sent.
    EXPECT_FALSE(sent.empty());
    const SimBarHistory server(market, kSeed);
    std::string note;
    const auto a = server.answer(sent.back(), paging, note);
    // sent is cleared so that later checks see only packets sent after the chart has its bars.
    sent.clear();
    EXPECT_TRUE(a && page->OnQuoteEvent(*a)) << note;
    return page;
  }
  // Wraps a packet as a whole data event and hands it to the page's answer routing, as a transport
  // would.
  void deliver(CTechAnalisysPageView& page, const std::string& packet) {
    TransportEvent e;
    e.kind = kEventData;
    e.completion = kCompletionWhole;
    e.packet = std::make_shared<const std::string>(packet);
    page.routeAnswer(e);
  }

  // The market and every history server share this seed, so their bars agree.
  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CodeKey stock;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  ScriptedHost host;
  ScriptedChartDialogs dialogs;
  std::unique_ptr<ChartDialogCommands> commands;
  ManualClock clock;
  // Declared after clock so that clock is built first, since members are built in declaration
  // order.
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  SimBarHistory::Paging paging;
  uint16_t serial = 100;
  DiagLog quiet;
  // Sends diagnostic output to a local log for the fixture's lifetime.
  ScopedDiagLog scoped{quiet};
};

// A stock day chart opens with three panes, with MACD in the third. An expert formula is refused
// in a pane without bars, with a message and no change. A second-axis choice is refused before the
// dialog opens, so selectShown does not move. The main pane has bars and takes the expert.
TEST_F(ChartDialogCommandsTest, SelectionPutsTheChosenFormulaIntoTheCurrentPaneOrRefuses) {
  auto page = openStockDayChart();
  CDrawKLine& chart = page->chart();
  ASSERT_EQ(chart.paneCount(), 3);
  chart.setCurrentPane(2);
  ASSERT_EQ(chart.pane(2).current()->name(), "MACD");

  dialogs.picks = {std::string("KDJ")};
  EXPECT_TRUE(page->onCommand(chart_cmd::kSelectIndicator));
  EXPECT_EQ(chart.pane(2).current()->name(), "KDJ");
  RecordingCanvas canvas(Size{1000, 600});
  page->onDraw(canvas);
  EXPECT_TRUE(canvas.findText("KDJ")) << "the pane's title names the new indicator";

  dialogs.picks = {std::string("MACDXT")};
  EXPECT_TRUE(page->onCommand(chart_cmd::kSelectExpert));
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{"错误:当前图区无K线!"});
  EXPECT_EQ(chart.pane(2).current()->name(), "KDJ") << "an expert needs a pane with bars";

  const int shown = dialogs.selectShown;
  EXPECT_TRUE(page->onCommand(chart_cmd::kSelectSecondAxis));
  EXPECT_EQ(dialogs.selectShown, shown) << "refused before the dialog";
  EXPECT_EQ(host.boxTexts().back(), "错误:仅套利分析有第二坐标!");

  chart.setCurrentPane(0);
  dialogs.picks = {std::string("MACDXT")};
  EXPECT_TRUE(page->onCommand(chart_cmd::kSelectExpert));
  EXPECT_EQ(chart.pane(0).current()->name(), "MACDXT") << "the main pane has bars";
}

// The selection tree is grouped by the categories the terminal hands over (those of former.cfg).
TEST_F(ChartDialogCommandsTest, SelectionTreeUsesTheGivenCategories) {
  // Builds a command set with a categories provider. The fixture's dialog lambda reads commands at
  // call time, so the page opened next uses this set.
  ChartDialogServices ds;
  ds.dialogs = &dialogs;
  ds.host = &host;
  ds.factory = [] { return &ChartEnv::get().factory(); };
  // The categories are given out of numeric order, 10 then 1, and the tree keeps the order given
  // rather than sorting by number.
  ds.categories = [] { return std::vector<FormulaCategory>{{"均线类", 10}, {"趋向类", 1}}; };
  commands = std::make_unique<ChartDialogCommands>(std::move(ds));
  auto page = openStockDayChart();
  EXPECT_TRUE(page->onCommand(chart_cmd::kSelectIndicator));
  ASSERT_GE(dialogs.groupsShown.size(), 2u);
  EXPECT_EQ(dialogs.groupsShown[0], "均线类");
  EXPECT_EQ(dialogs.groupsShown[1], "趋向类");
  for (const std::string& g : dialogs.groupsShown) EXPECT_NE(g, "主图指标") << "no built-in name when categories are given";
}

// The first command runs with editParams unset, so it is cancelled and the fast period stays at
// 12.
TEST_F(ChartDialogCommandsTest, ParametersAndColoursChangeTheIndicatorAndItsLayoutEntry) {
  auto page = openStockDayChart();
  CDrawKLine& chart = page->chart();
  chart.setCurrentPane(2);
  auto* macd = dynamic_cast<CTechObjFormer*>(chart.pane(2).current());
  ASSERT_TRUE(macd);
  const std::vector<float> diffBefore(macd->line(0).begin(), macd->line(0).end());

  EXPECT_TRUE(page->onCommand(chart_cmd::kParamDialog)) << "cancelled";
  EXPECT_EQ(macd->paramValues()[0], 12.0f);

  IndicatorParamData written;
  dialogs.editParams = [&written](IndicatorParamModel& m) {
    EXPECT_EQ(m.params().size(), 3u);
    EXPECT_EQ(m.params()[0].value, 12);
    EXPECT_EQ(m.lines().size(), 3u);
    m.setValue(0, 8);
    m.setColour(1, rgb(10, 20, 30));
    written = m.paramData();
    return true;
  };
  EXPECT_TRUE(page->onCommand(chart_cmd::kParamDialog));
  EXPECT_EQ(dialogs.paramTitles.back(), "MACD 参数设置,颜色设置");
  // The indicator is edited in place rather than replaced, so the same object stays current.
  ASSERT_EQ(chart.pane(2).current(), macd);
  EXPECT_EQ(macd->paramValues()[0], 8.0f);
  EXPECT_EQ(macd->lineColour(1, sys), rgb(10, 20, 30));
  const std::vector<float> diffAfter(macd->line(0).begin(), macd->line(0).end());
  ASSERT_EQ(diffAfter.size(), diffBefore.size());
  // A shorter first average changes DIFF's values, while the number of points stays the same.
  EXPECT_NE(diffAfter.back(), diffBefore.back()) << "recomputed with the shorter average";

  const ChartLayout layout = chart.currentLayout();
  const auto entry = std::find_if(layout.indicators.begin(), layout.indicators.end(),
                                  [](const LayoutIndicator& i) { return i.name == "MACD"; });
  ASSERT_NE(entry, layout.indicators.end());
  EXPECT_EQ(entry->params, (std::vector<float>{8, 26, 9}));
  ASSERT_GE(entry->colours.size(), 2u);
  EXPECT_EQ(entry->colours[1], static_cast<int32_t>(rgb(10, 20, 30)));

  // What OK wrote is what the layout record keeps in the indicator's entry (bytes 10..59).
  const std::string record = layout.bytes();
  bool found = false;
  // Layout entries are 60 bytes each, starting at offset 61. The name is compared together with
  // its trailing zero byte, so longer names that begin with MACD do not match.
  for (size_t at = 61; at + 60 <= record.size(); at += 60) {
    if (record.compare(at, 5, std::string("MACD\0", 5)) != 0) continue;
    unsigned char bytes[50];
    written.toBytes(bytes);
    EXPECT_EQ(record.substr(at + 10, 50), std::string(reinterpret_cast<const char*>(bytes), 50));
    found = true;
  }
  EXPECT_TRUE(found);

  // The volume pane edits its two periods.
  chart.setCurrentPane(1);
  ASSERT_EQ(chart.pane(1).current()->name(), "VOL");
  // Only the first period changes, to 7, and the entry must still match what OK wrote byte for
  // byte.
  dialogs.editParams = [&written](IndicatorParamModel& m) {
    m.setValue(0, 7);
    written = m.paramData();
    return true;
  };
  EXPECT_TRUE(page->onCommand(chart_cmd::kParamDialog));
  // VOL's params() reports the edited first period, 7.
  EXPECT_EQ(chart.pane(1).current()->params()[0], 7);
  const std::string again = chart.currentLayout().bytes();
  unsigned char vol[50];
  written.toBytes(vol);
  found = false;
  for (size_t at = 61; at + 60 <= again.size(); at += 60) {
    if (again.compare(at, 4, std::string("VOL\0", 4)) != 0) continue;
    EXPECT_EQ(again.substr(at + 10, 50), std::string(reinterpret_cast<const char*>(vol), 50))
        << "zero heads and the integers, as OK wrote them";
    found = true;
  }
  EXPECT_TRUE(found);
}

// A formula parameter with a fraction keeps it from the dialog to the interpreter, the title, the
// layout entry and back from a saved layout.
TEST_F(ChartDialogCommandsTest, FractionalFormulaParametersKeepTheirValue) {
  // Makes an empty formula store in the temp folder and imports one formula, FRAC, whose parameter
  // K defaults to 0.5 and whose line is X = CLOSE*K. The text is converted to GBK before it is
  // imported.
  const std::filesystem::path storeDir = dir.path() / "former";
  ASSERT_TRUE(FormerStore(storeDir).createEmpty());
  FormerStore store(storeDir);
  const std::string text =
      "#Former{ FRAC 1 分数参数 0\r\n#Param1\r\nK 0.1 5 0.5\r\n#Sr{\r\nX:CLOSE*K;\r\n#Sr}\r\n#Former}\r\n";
  ASSERT_EQ(store.importText(utf8ToGbk(text)).ok, 1);
  // The page and the dialog commands both use this factory. It is declared before page, so it
  // outlives the page.
  const IndicatorFactory factory(&store, sys);
  services.factory = &factory;
  ChartDialogServices ds;
  ds.dialogs = &dialogs;
  ds.host = &host;
  ds.factory = [&factory] { return &factory; };
  commands = std::make_unique<ChartDialogCommands>(std::move(ds));

  auto page = openStockDayChart();
  CDrawKLine& chart = page->chart();
  const int number = factory.formulaNumber("FRAC");
  ASSERT_GE(number, 0);
  // Places FRAC in pane 1 by its formula number.
  chart.putIndicatorNumber(number, 1);
  chart.setCurrentPane(1);
  auto* frac = dynamic_cast<CTechObjFormer*>(chart.pane(1).current());
  ASSERT_TRUE(frac);
  ASSERT_GT(frac->line(0).size(), 0u);
  EXPECT_EQ(frac->paramValues()[0], 0.5f) << "the default as compiled";
  const float atHalf = frac->line(0).back();

  // 0.75 is 1.5 times the default of 0.5, so with X = CLOSE*K the last value must scale by exactly
  // 1.5.
  dialogs.editParams = [](IndicatorParamModel& m) {
    m.setValue(0, 0.75);
    return true;
  };
  EXPECT_TRUE(page->onCommand(chart_cmd::kParamDialog));
  ASSERT_EQ(chart.pane(1).current(), frac);
  EXPECT_EQ(frac->paramValues()[0], 0.75f);
  EXPECT_FLOAT_EQ(frac->line(0).back(), atHalf * 1.5f);
  EXPECT_EQ(frac->paramsText(), "0.75");

  RecordingCanvas canvas(Size{1000, 600});
  page->onDraw(canvas);
  EXPECT_TRUE(canvas.findText("FRAC(0.75)")) << "the title shows the value as set";

  const ChartLayout layout = chart.currentLayout();
  const auto entry = std::find_if(layout.indicators.begin(), layout.indicators.end(),
                                  [](const LayoutIndicator& i) { return i.name == "FRAC"; });
  ASSERT_NE(entry, layout.indicators.end());
  EXPECT_EQ(entry->params, std::vector<float>{0.75f});

  // A saved layout brings the value back.
  const auto restored = ChartLayout::parse(layout.bytes());
  ASSERT_TRUE(restored);
  chart.applyLayout(*restored);
  const auto* again = dynamic_cast<CTechObjFormer*>(chart.pane(1).current());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), "FRAC");
  EXPECT_EQ(again->paramValues()[0], 0.75f);
  EXPECT_FLOAT_EQ(again->line(0).back(), atHalf * 1.5f);
}

// The data window gets one row per bar, the six bar columns, and then each indicator line named
// pane.line, such as MA.MA1 and MACD.DIFF. The last close is checked against the bar's close
// divided by the price divisor and printed with two decimals.
TEST_F(ChartDialogCommandsTest, DataWindowShowsTheBarsAndTheIndicatorLines) {
  auto page = openStockDayChart();
  const CDrawKLine& chart = page->chart();
  EXPECT_TRUE(page->onCommand(chart_cmd::kDataWindow));
  ASSERT_EQ(dialogs.dataShown.size(), 1u);
  const ChartDataModel& m = dialogs.dataShown[0];
  EXPECT_EQ(m.rowCount(), chart.data().bars.size());
  std::vector<std::string> titles;
  for (const auto& c : m.columns()) titles.push_back(c.title);
  ASSERT_GE(titles.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 6),
            (std::vector<std::string>{"日期", "开盘", "最高", "最低", "收盘", "成交量"}));
  EXPECT_EQ(titles[6], "MA.MA1");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "MACD.DIFF"), titles.end());
  const size_t last = m.rowCount() - 1;
  char close[32];
  std::snprintf(close, sizeof close, "%.2f", chart.data().bars.back().close / double(chart.data().priceDivisor));
  EXPECT_EQ(m.cell(last, 4), close);
  EXPECT_EQ(m.defaultFileName(), "sh_" + std::string(stock.codeText()) + "_日线");
}

TEST_F(ChartDialogCommandsTest, EnterOnADayBarOpensThatDaysMinuteChart) {
  auto page = openStockDayChart();
  CDrawKLine& chart = page->chart();
  const int n = chart.data().size();
  ASSERT_GT(n, 3);
  // No cursor bar is set, so the chart does not take Enter and no history-minute request goes out.
  page->onKeyDown(vk::kReturn, 0);  // without a cursor Enter is the frame's
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& p) { return readPacketType(p) == kPktHistoryMinutes; }));
  sent.clear();

  // With the cursor on the second-to-last bar, Enter sends exactly one history-minute request,
  // carrying that bar's date number and the instrument.
  chart.setCursorBar(n - 2);
  ASSERT_TRUE(page->onKeyDown(vk::kReturn, 0));
  ASSERT_EQ(sent.size(), 1u);
  const auto request = parseHistoryMinutesRequest(sent[0]);
  ASSERT_TRUE(request);
  const int32_t day = chinaDateNumber(chart.data().bars[static_cast<size_t>(n - 2)].time);
  EXPECT_EQ(request->day, day);
  EXPECT_EQ(request->instrument, std::string(stock.bytes()));

  // The small minute chart is added as the page's second object before any answer arrives.
  ASSERT_EQ(page->objectCount(), 2u);
  auto* small = dynamic_cast<CHistoryMinuteChart*>(page->objectAt(1));
  ASSERT_TRUE(small);
  const SimBarHistory server(market, kSeed);
  std::string note;
  const auto answer = historyMinutesAnswer(server, market, sent[0], note);
  ASSERT_TRUE(answer) << note;
  deliver(*page, *answer);
  ASSERT_TRUE(small->hasData());
  // The answer gives 240 points, one per minute of a four-hour stock day.
  EXPECT_EQ(small->series()->points.size(), 240u);

  RecordingCanvas canvas(Size{1000, 600});
  page->onDraw(canvas);
  char date[16];
  // The title date is built from the date number: 20250304 splits into 2025, 3 and 4 and prints as
  // 2025/03/04.
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", day / 10000, day / 100 % 100, day % 100);
  EXPECT_TRUE(canvas.findText(std::string(date) + " " + std::string(stock.codeText()))) << date;
  EXPECT_TRUE(canvas.hasText("09:30"));

  // Esc closes the small chart before it reaches the chart's cursor.
  ASSERT_TRUE(page->onKeyDown(vk::kEscape, 0));
  EXPECT_EQ(page->objectCount(), 1u);
  // The small chart takes Esc, so the cursor bar is unchanged.
  EXPECT_EQ(chart.cursorBar(), n - 2);

  // The command does the same; a second one replaces the first window.
  EXPECT_TRUE(page->onCommand(chart_cmd::kHistoryMinute));
  // The second command replaces the window rather than adding one, so the page still has two
  // objects.
  EXPECT_TRUE(page->onCommand(chart_cmd::kHistoryMinute));
  ASSERT_EQ(page->objectCount(), 2u);

  // A click inside the small chart stays there; one on its close box closes it.
  small = dynamic_cast<CHistoryMinuteChart*>(page->objectAt(1));
  ASSERT_TRUE(small);
  // The cursor is recorded so that a click passing through to the chart would show up as a moved
  // cursor.
  const int cursor = chart.cursorBar();
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, small->priceArea().centre()});
  EXPECT_EQ(page->objectCount(), 2u);
  EXPECT_EQ(chart.cursorBar(), cursor) << "the chart under it did not take the click";
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, small->closeBox().centre()});
  EXPECT_EQ(page->objectCount(), 1u);
}

// A futures bar in the evening, such as 21:05, belongs to the next trading day, skipping the
// weekend: Thursday night gives Friday, and Friday night gives Monday. After midnight a weekday
// keeps its own date, while Saturday 00:30 moves to Monday. Non-futures bars keep their calendar
// date.
TEST(ChartDialogCommandsDates, TheTradeDateOfABar) {
  const struct {
    int64_t time;
    bool futures;
    int32_t date;
  } cases[] = {
      {fromChinaTime(2024, 3, 15), false, 20240315},            // a day bar
      {fromChinaTime(2024, 3, 15, 14, 55), true, 20240315},     // futures day session
      {fromChinaTime(2024, 3, 14, 21, 5), true, 20240315},      // Thursday night belongs to Friday
      {fromChinaTime(2024, 3, 15, 21, 5), true, 20240318},      // Friday night to Monday
      {fromChinaTime(2024, 3, 13, 0, 30), true, 20240313},      // after midnight on a weekday: that day
      {fromChinaTime(2024, 3, 16, 0, 30), true, 20240318},      // past Friday's midnight: Monday
      {fromChinaTime(2024, 3, 15, 21, 5), false, 20240315},     // securities never move
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChartDialogCommands::tradeDateOfBar(static_cast<int32_t>(c.time), c.futures), c.date) << c.time;
  }
}

}  // namespace
}  // namespace qz
