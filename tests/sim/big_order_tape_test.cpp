// The market's big stock deals: the block trades of the simulated market are what the tape keeps,
// each one a real trade of the quotes (its price, its lots, its side), named by the stock's
// financial record.
#include <gtest/gtest.h>

#include "platform/china_time.h"
#include "sim/big_order_tape.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

// Each step advances the market two seconds and records it on the tape. Reading since the sequence
// taken just before record yields only the deals that this one call added, so every deal is
// matched against the quote as it stood at that step.
TEST(BigOrderTape, KeepsTheBlockTradesOfTheQuotes) {
  const int64_t start = fromChinaTime(2025, 1, 14, 10, 0);
  SimulatedMarket market(3, start);
  BigOrderTape tape;
  const auto& securities = market.universe().securities();
  size_t seen = 0;
  for (int step = 0; step < 150; ++step) {
    market.advance(start + step * 2, false);
    const uint64_t before = tape.nextSequence();
    tape.record(market);
    const std::vector<BigOrderDeal> fresh = tape.since(before, 0, BigOrderTape::kKept);
    for (const BigOrderDeal& d : fresh) {
      ++seen;
      // The tape's stockNumber packs the exchange and the financial index. 10000 and above selects
      // market high nibble 0x20, and lower selects 0x10, with the remainder as the index. For
      // example, 10600 finds the security with nibble 0x20 and financialIndex 600.
      const uint8_t exchange = d.stockNumber >= 10000 ? 0x20 : 0x10;
      const int number = d.stockNumber % 10000;
      size_t i = 0;
      while (i < securities.size() && !((securities[i].market & 0xF0) == exchange && securities[i].financialIndex == number)) ++i;
      ASSERT_LT(i, securities.size()) << d.stockNumber;
      const SimQuote& q = market.quote(InstrumentRef{false, static_cast<uint32_t>(i)});
      EXPECT_EQ(d.price, static_cast<int32_t>(q.field[push::kLast]));
      // A deal's size is stored in lots, so lots times the security's lot unit must give the
      // quote's last volume.
      EXPECT_EQ(d.lots * securities[i].lotUnit, static_cast<float>(q.field[push::kLastVolume]));
      EXPECT_EQ(d.flags, q.side);
      EXPECT_GE(d.amount, 500000.0);
      EXPECT_EQ(d.minute, q.field[push::kTime]);
    }
  }
  // The two bounds over 150 steps keep block trades present but rare.
  EXPECT_GT(seen, 5u) << "stocks trade blocks now and then";
  EXPECT_LT(seen, 150u) << "but most trades are small";
}

// The tape holds kKept deals. After kKept + 10 adds numbered 0 to kKept + 9, the oldest ten (0 to
// 9) have been dropped, so the front is kKept + 9 and the back is 10, even though the limit asks
// for twice kKept.
TEST(BigOrderTape, KeepsOnlyTheLatestDeals) {
  BigOrderTape tape;
  for (size_t i = 0; i < BigOrderTape::kKept + 10; ++i) {
    BigOrderDeal d;
    d.amount = 600000;
    d.stockNumber = static_cast<uint16_t>(i);
    tape.add(d);
  }
  const auto all = tape.since(0, 0, BigOrderTape::kKept * 2);
  ASSERT_EQ(all.size(), BigOrderTape::kKept);
  EXPECT_EQ(all.front().stockNumber, BigOrderTape::kKept + 9) << "newest first";
  EXPECT_EQ(all.back().stockNumber, 10);
}

}  // namespace
}  // namespace qz
