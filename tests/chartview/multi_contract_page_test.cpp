// The multi-contract chart page against the simulated market: each leg asks in the leg form and
// takes only its own answer, C appears once both legs have answered, F5 switches the mode, and a
// continuous-series leg refuses minute periods.
#include <gtest/gtest.h>

#include "chartview/chart_layout_store.h"
#include "chartview/qh_tech_comp_view.h"
#include "chartview_env.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/profile_file.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "sim/sim_bar_history.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

using test::ChartEnv;

class MultiContractPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto traded = test::tradeAnHour(market, now);
    ASSERT_TRUE(traded);
    keyA = traded->key;
    // Leg B: another month of the same variety.
    const FuturesInfo& f = market.universe().futures()[traded->ref.index];
    for (size_t i : market.universe().varieties()[f.variety].contracts) {
      if (i == traded->ref.index) continue;
      const FuturesInfo& other = market.universe().futures()[i];
      keyB = CodeKey::make(other.market, other.code);
      break;
    }
    ASSERT_FALSE(keyB == CodeKey{});
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    services.roots.futures = dir.path() / "none";
    services.roots.securities = dir.path() / "none";
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return serial; };
    services.now = [this] { return now; };
    services.message = [this](const std::string& text) { messages.push_back(text); };
    env.sysControl = &sys;
  }
  MultiContractSetup setup(KLinePeriod period, MultiContractMode mode, uint8_t seriesA = 0) const {
    MultiContractSetup s;
    s.legs[MultiContractSetup::A] = MultiContractLegEntry{keyA, kNoIndex, seriesA};
    s.legs[MultiContractSetup::B] = MultiContractLegEntry{keyB, kNoIndex, 0};
    s.period = period;
    s.mode = mode;
    s.weight = 2;
    s.constant = 1;
    return s;
  }
  std::unique_ptr<CQhTechCompView> open(const MultiContractSetup& s) {
    PageRequest r = PageRequest::ofType(CQhTechCompView::kPageType);
    r.parameter = static_cast<uint32_t>(s.period);
    std::memcpy(r.target, &keyA, sizeof r.target);
    auto page = std::make_unique<CQhTechCompView>(loop, r, env, services, s);
    page->setClientRect(Rect{0, 0, 1000, 600});
    return page;
  }
  // The simulator's answer to a request the page sent.
  std::string answerOf(const std::string& request) {
    const SimBarHistory server(market, kSeed);
    std::string note;
    return server.answer(request, paging, note).value_or("");
  }

  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CodeKey keyA, keyB;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  std::vector<std::string> messages;
  SimBarHistory::Paging paging;
  uint16_t serial = 100;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(MultiContractPage, LegsAskAnswerAndMakeTheSpreadThenTheRatio) {
  auto page = open(setup(KLinePeriod::Minute5, MultiContractMode::Spread));
  ASSERT_TRUE(page->legsResolved());
  ASSERT_EQ(sent.size(), 2u) << "laid out, both legs ask";
  const auto a = parseLegKLineRequest(sent[0]), b = parseLegKLineRequest(sent[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->request.type, 0xC908 | 0x40 | 3);
  EXPECT_EQ(a->request.serial, 102);
  EXPECT_EQ(b->request.serial, 103);
  ASSERT_TRUE(a->partner);
  EXPECT_EQ(a->partner->substr(0, 5), sent[1].substr(12, 5)) << "leg A's request names leg B";
  EXPECT_FALSE(b->partner);
  EXPECT_EQ(page->chart().paneCount(), 3);

  const std::string answerA = answerOf(sent[0]), answerB = answerOf(sent[1]);
  ASSERT_TRUE(page->OnQuoteEvent(answerA));
  EXPECT_EQ(page->chart().data().size(), 0) << "leg B still outstanding";
  ASSERT_TRUE(page->OnQuoteEvent(answerB));
  const auto& legA = page->leg(0).bars();
  const auto& legB = page->leg(1).bars();
  ASSERT_GT(legA.size(), 10u);
  const ChartData& d = page->chart().data();
  ASSERT_GT(d.size(), 10);
  // Both months trade the same minutes: every bar pairs. C = A x 2 - B + 1 in the legs' units.
  const int32_t unit = d.priceDivisor;
  EXPECT_EQ(d.bars.back().close, legA.back().close * 2 - legB.back().close + unit);
  EXPECT_EQ(d.bars.back().high, legA.back().high * 2 - legB.back().low + unit);
  EXPECT_EQ(d.legA.size(), d.columns.size()) << "the formulas' A leg is aligned to C";
  EXPECT_NE(page->compTitle().find(" 套利分析 虚拟合约C为差价"), std::string::npos) << page->compTitle();

  // F5: the ratio, in units chosen from the previous closes (two months of one variety: about 1).
  ASSERT_TRUE(page->onKeyDown(vk::kF1 + 4, 0));
  EXPECT_EQ(page->series().mode(), MultiContractMode::Ratio);
  EXPECT_EQ(d.priceDivisor, 10000);
  EXPECT_EQ(d.bars.back().close, static_cast<int32_t>(int64_t{legA.back().close} * 10000 / legB.back().close));
  EXPECT_NE(page->compTitle().find("比价"), std::string::npos);
}

TEST_F(MultiContractPage, AContinuousLegKeepsItsDayPeriodAndABadLayoutFallsBackToTheDefaults) {
  MultiContractSetup s = setup(KLinePeriod::Day, MultiContractMode::Ratio, 7);
  s.layout = ChartLayout{};  // no pane
  auto page = open(s);
  EXPECT_EQ(messages, std::vector<std::string>{kMultiContractLayoutError});
  EXPECT_EQ(page->chart().paneCount(), 3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(sent[0][16 + 1]), 7) << "leg A asks for the main series";
  sent.clear();
  page->setPeriod(KLinePeriod::Minute5);
  EXPECT_EQ(messages.back(), kMultiContractPeriodRefusal);
  EXPECT_EQ(page->history().period(), KLinePeriod::Day) << "the period is kept";
  EXPECT_EQ(page->setup().period, KLinePeriod::Day);
  for (const std::string& p : sent) EXPECT_GE(static_cast<uint8_t>(p[0]) & 0xF0, 0x90) << "no minute request";
}

}  // namespace
}  // namespace qz
