// The chart pages in the main frame: the formula store built from the shipped system formulas on
// first start and loaded as it is afterwards, the chart page types registered, and the scale
// setting kept in the profile.
#include <gtest/gtest.h>

#include "app/app_constants.h"
#include "app/formula_library.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/period_dialog_model.h"
#include "app/period_settings.h"
#include "app/quote_connection.h"
#include "chartview/chart_pages.h"
#include "chartview/qh_tech_analisys_page_view.h"
#include "chartview_env.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/transport/transport.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct QuietTransport : Transport {
  bool init(const fs::path&) override { return true; }
  bool connect(const ConnectParams&) override { return false; }
  void sendData(uint32_t, std::string_view) override {}
  void disconnect(uint32_t) override {}
  void closeAll() override {}
  void sendAliveSign() override {}
  bool setCommOptions(const std::string&) override { return false; }
};

struct QuietUi : SessionUi {
  bool runLoginDialog(LoginDialog&) override { return false; }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// One start of the terminal on `home` with the chart pages.
struct Terminal {
  explicit Terminal(const fs::path& home)
      : frame(loop, host, home), quote(frame, transport, ui), formulas(frame, nullptr), charts(frame, quote, formulas) {
    frame.addComponent(&quote);
    frame.addComponent(&formulas);
    frame.addComponent(&charts);
    frame.create();
  }
  ~Terminal() { frame.close(); }

  ManualClock clock;
  MessageLoop loop{clock};
  ScriptedHost host;
  CMainFrame frame;
  QuietTransport transport;
  QuietUi ui;
  QuoteConnection quote;
  FormulaLibrary formulas;
  ChartPages charts;
};

TEST(ChartPagesInTheFrame, FormulasOnFirstStartPagesAndTheScaleSetting) {
  test::TempDir dir;
  const fs::path home = dir.path();
  fs::create_directories(home / "former");
  fs::copy_file(fs::path(QZ_SOURCE_DIR) / "data/former/sysformer.txt", home / "former/sysformer.txt");
  DiagLog log;
  ScopedDiagLog scoped(log);
  size_t formulas = 0;
  {
    Terminal t(home);
    // One store in the terminal: the charts run the library's.
    ASSERT_EQ(t.charts.formulas(), &t.formulas.store());
    formulas = t.charts.formulas()->count();
    EXPECT_GT(formulas, 30u);
    EXPECT_TRUE(fs::exists(home / "former/former.idx"));
    EXPECT_EQ(t.frame.appProfile().getInt("System", "SysTechObjCnt"), static_cast<int>(formulas));
    for (uint16_t type : {kPageTypeTechSecurity, kPageTypeTechIndex, kPageTypeTechFutures})
      EXPECT_TRUE(t.frame.pageFactory().has(type)) << type;
    auto page = t.frame.pageFactory().make(PageRequest::ofType(kPageTypeTechFutures));
    EXPECT_NE(dynamic_cast<CQhTechAnalisysPageView*>(page.get()), nullptr);

    EXPECT_FALSE(t.charts.considerMa());
    t.charts.toggleConsiderMa();
    EXPECT_TRUE(t.charts.considerMa());
  }
  // The next start loads the store as it is, and the setting stayed.
  fs::remove(home / "former/sysformer.txt");
  Terminal again(home);
  ASSERT_NE(again.charts.formulas(), nullptr);
  EXPECT_EQ(again.charts.formulas()->count(), formulas);
  EXPECT_TRUE(again.charts.considerMa());
  EXPECT_EQ(again.charts.factory()->formulaName(1), "MACD");
}

// The custom period of a new chart is the one the dialog set in this run, not the profile's (which
// is written only at exit).
TEST(ChartPagesInTheFrame, NewChartsTakeTheCustomPeriodTheDialogJustSet) {
  struct Minutes25 : PeriodDialogs {
    bool runPeriodDialog(PeriodDialogModel& model) override { return model.set(PeriodDialogModel::Field::Minutes, 25); }
  } dialogs;
  test::TempDir dir;
  ManualClock clock;
  MessageLoop loop{clock};
  ScriptedHost host;
  CMainFrame frame(loop, host, dir.path());
  QuietTransport transport;
  QuietUi ui;
  QuoteConnection quote(frame, transport, ui);
  FormulaLibrary formulas(frame, nullptr);
  PeriodSettings periods(frame, &dialogs);
  ChartPages charts(frame, quote, formulas);
  charts.usePeriodSettings(&periods);
  for (FrameComponent* c : std::initializer_list<FrameComponent*>{&quote, &formulas, &periods, &charts}) frame.addComponent(c);
  frame.create();

  ASSERT_TRUE(periods.editCustomPeriods());
  PageRequest request = PageRequest::ofType(kPageTypeTechFutures);
  request.parameter = static_cast<uint32_t>(KLinePeriod::CustomMinutes);
  auto page = frame.pageFactory().make(request);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->title().ends_with(" 25分钟")) << page->title();
  frame.close();
}

// F5, and Enter without a cursor, on a K-line chart: the chart posts the key to the frame, which
// switches to the minute chart once; the loop then has nothing left to do.
TEST(ChartPagesInTheFrame, TheSwitchKeysOfAChartAreHandledOnce) {
  DiagLog log;
  ScopedDiagLog scoped(log);
  for (const uint32_t key : {vk::kF1 + 4, vk::kReturn}) {
    test::TempDir dir;
    Terminal t(dir.path());
    t.frame.setPageRect(Rect{0, 0, 800, 600});
    t.loop.processPosted();  // the start-up notification
    PageRequest request = PageRequest::ofType(kPageTypeTechFutures);
    request.parameter = static_cast<uint32_t>(KLinePeriod::Day);
    setRequestInstrument(request, CodeRef::of(CodeKey::make('0', "rb0501"), 0));
    ASSERT_TRUE(t.frame.navigation().Navigate(request));
    t.loop.processPosted();  // the first update
    ASSERT_NE(dynamic_cast<CQhTechAnalisysPageView*>(t.frame.activeView()), nullptr);

    ASSERT_TRUE(t.frame.keyDown(key, 0));
    int rounds = 0;
    while (t.loop.pendingCount() > 0 && rounds < 8) {
      t.loop.processPosted();
      ++rounds;
    }
    EXPECT_EQ(t.loop.pendingCount(), 0u) << "key " << key << ": the key keeps coming back";
    const auto* page = dynamic_cast<const CBasePageView*>(t.frame.activeView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageType(), page_type::kMinuteChart) << key;
    EXPECT_EQ(requestInstrument(page->request()).key, CodeKey::make('0', "rb0501"));
  }
}

}  // namespace
}  // namespace qz
