// The bar history of a futures contract against the simulated market: day and five-minute bars
// fetched, the day file written, and after a restart only the missing days asked for.
#include <gtest/gtest.h>

#include "chart/kline_history.h"
#include "chart_test_support.h"
#include "market/code_tables.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_bar_history.h"
#include "sim/startup_packets.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class HistoryWithSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto traded = test::tradeAnHour(market, now);
    ASSERT_TRUE(traded);
    ref = traded->ref;
    key = traded->key;
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    roots.futures = temp.path();
    roots.securities = temp.path();
  }
  // One request of `h` answered by the simulator; false when nothing was asked.
  bool exchange(KLineHistory& h, int bars, std::string* sent = nullptr) {
    const auto packets = h.nextRequest(serial, bars, now);
    if (packets.empty()) return false;
    const SimBarHistory server(market, kSeed);
    std::string note;
    const auto answer = server.answer(packets.back(), paging, note);
    if (!answer) return false;
    if (sent) *sent = packets.back();
    return h.onAnswer(*answer, now);
  }
  BarQuote quoteNow() const {
    const SimQuote& q = market.quote(ref);
    BarQuote b;
    b.time = static_cast<int32_t>(q.field[push::kTime]);
    b.open = static_cast<int32_t>(q.field[push::kOpen]);
    b.high = static_cast<int32_t>(q.field[push::kHigh]);
    b.low = static_cast<int32_t>(q.field[push::kLow]);
    b.last = static_cast<int32_t>(q.field[push::kLast]);
    b.volume = q.field[push::kVolume];
    b.openInterest = static_cast<int32_t>(q.field[push::kOpenInterest]);
    return b;
  }

  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  InstrumentRef ref{};
  CodeKey key;
  test::TempFolder temp;
  DataRoots roots;
  SimBarHistory::Paging paging;
  uint16_t serial = 0;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(HistoryWithSim, DayFileThenOnlyTheMissingDays) {
  const auto instrument = KLineInstrument::resolve(tables, key);
  ASSERT_TRUE(instrument);
  EXPECT_EQ(instrument->dayOffset, kFuturesDayOffset);

  // First run: no day file, the chart asks for what its panes need.
  std::vector<KLineBar> fetched;
  {
    KLineHistory h(roots);
    h.setPeriod(KLinePeriod::Day);
    h.setInstrument(*instrument, 0);
    ASSERT_TRUE(exchange(h, 200));
    fetched = h.bars();
    ASSERT_EQ(fetched.size(), 200u);
    EXPECT_EQ(fetched.back().close, quoteNow().last);

    h.setPeriod(KLinePeriod::Minute5);
    ASSERT_TRUE(exchange(h, 100));
    ASSERT_EQ(h.bars().size(), 100u);
    EXPECT_EQ(h.bars().back().close, quoteNow().last);
    // The market moves on: the last five-minute bar follows the quote.
    for (int i = 0; i < 40; ++i) market.advance(now + i * 15, false);
    now += 40 * 15;
    const int written = h.onQuote(quoteNow());
    ASSERT_GE(written, 99);
    EXPECT_EQ(h.bars().back().close, quoteNow().last);
  }

  // The day file as the after-hours conversion leaves it: all but the last five days.
  const fs::path path = *barFilePath(roots, key, instrument->marketFlags, 0, KLinePeriod::Day);
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(fetched.data(), fetched.size() - 5, true, instrument->dayOffset)));

  // Restart: the file is loaded and only the days since its last record are asked for.
  {
    KLineHistory h(roots);
    h.setPeriod(KLinePeriod::Day);
    h.setInstrument(*instrument, 0);
    std::string sent;
    ASSERT_TRUE(exchange(h, 200, &sent));
    const auto request = parseKLineRequest(sent);
    ASSERT_TRUE(request);
    EXPECT_EQ(-request->count, h.longHistory().leftToReq());
    EXPECT_LT(-request->count, 30) << "a week's days plus ten, not the panes' 200";
    EXPECT_EQ(h.requestState(), KLineHistory::RequestState::Complete);
    EXPECT_EQ(h.longHistory().localRecCnt(), 195u);
    ASSERT_EQ(h.bars().size(), 200u);
    EXPECT_EQ(h.bars().back().close, quoteNow().last);
  }
  const auto saved = barsOfDayFile(*readWholeFile(path), true, instrument->dayOffset, now);
  ASSERT_EQ(saved.size(), 200u);
  EXPECT_EQ(saved[150], fetched[150]);
}

}  // namespace
}  // namespace qz
