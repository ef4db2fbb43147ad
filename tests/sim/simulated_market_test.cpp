// The simulated market: its universe and start-up tables as the terminal reads them, how its
// prices move, its trading hours and trade dates, and what a connection's subscription pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/push_packet_builder.h"
#include "sim/push_subscription.h"
#include "sim/simulated_market.h"
#include "push_items.h"

namespace qz {
namespace {

// A Tuesday morning whose trade date is 20250114; the table checks below expect that date.
const int64_t kTuesdayMorning = fromChinaTime(2025, 1, 14, 10, 0);

uint32_t u32At(std::string_view bytes, size_t offset) {
  ByteReader r(bytes);
  r.seek(offset);
  return r.u32();
}
uint16_t u16At(std::string_view bytes, size_t offset) {
  ByteReader r(bytes);
  r.seek(offset);
  return r.u16();
}
// Quote fields are stored as uint32_t. Prices are compared as signed values, because combination
// prices are allowed to be zero or negative.
int32_t i32(uint32_t value) { return static_cast<int32_t>(value); }
// A fixed text field up to its first NUL.
std::string textAt(std::string_view bytes, size_t offset, size_t width) {
  return std::string(fixedField(bytes.data() + offset, width));
}

// Steps a market `steps` times, a quarter second apart, always moving.
void run(SimulatedMarket& market, int64_t from, int steps) {
  // The integer division i / 4 makes four steps share each second, so 200 steps span 50 seconds.
  for (int i = 0; i < steps; ++i) market.advance(from + i / 4, true);
}

TEST(SimulatedMarketTest, TheSeedAloneDecidesTheMarket) {
  SimulatedMarket a(7, kTuesdayMorning), b(7, kTuesdayMorning), other(8, kTuesdayMorning);
  EXPECT_EQ(a.securitiesPacket(), b.securitiesPacket());
  EXPECT_EQ(a.futuresPacket(), b.futuresPacket());
  run(a, kTuesdayMorning, 200);
  run(b, kTuesdayMorning, 200);
  for (bool futures : {false, true}) {
    const size_t count = futures ? a.futuresCount() : a.securitiesCount();
    for (uint32_t i = 0; i < count; ++i) {
      // After identical steps, two markets with the same seed must agree on every field of every
      // instrument.
      ASSERT_EQ(a.quote({futures, i}).field, b.quote({futures, i}).field) << futures << " " << i;
    }
  }

  EXPECT_NE(a.securitiesPacket(), other.securitiesPacket());
  const auto& mine = a.universe().futures();
  const auto& theirs = other.universe().futures();
  ASSERT_EQ(mine.size(), theirs.size());
  size_t differing = 0;
  for (size_t i = 0; i < mine.size(); ++i) differing += mine[i].previousSettlement != theirs[i].previousSettlement;
  // Requiring more than half of the previous settlements to differ shows the seed drives the
  // universe itself, not only the price moves.
  EXPECT_GT(differing, mine.size() / 2);
}

TEST(SimulatedMarketTest, SecuritiesTablesParseAndAgreeWithThemselves) {
  const SimulatedMarket market(1, kTuesdayMorning);
  const std::string& packet = market.securitiesPacket();
  const auto layout = parseZqInitLayout(packet);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->dataTime, static_cast<uint32_t>(kTuesdayMorning));
  const size_t total = layout->codeEntries.count;
  // The size is 274 fixed bytes, plus 31 per code entry, plus 45 per financial record of both
  // exchanges. For example, 100 entries and 20 financial records would give 274 + 3100 + 900 =
  // 4274 bytes.
  EXPECT_EQ(packet.size(), 274 + 31 * total + 45 * (size_t{layout->financialCount1x} + layout->financialCount2x));

  struct Block {
    std::string_view bytes;
    uint8_t exchange;
    size_t base;  // 0x2X counts its first indices from its own first entry
  };
  size_t stocks1x = 0, stocks2x = 0;
  // The 0x2X block's entries follow all 0x1X entries in the shared code table, so its indices are
  // offset by entryCount1x.
  for (const Block& block : {Block{layout->marketBlock1x, 0x10, 0}, Block{layout->marketBlock2x, 0x20, layout->entryCount1x}}) {
    // Each block starts with the trade date as a 32-bit number.
    EXPECT_EQ(u32At(block.bytes, 0), 20250114u);
    size_t expectedFirst = 0;
    for (int category = 0; category < 6; ++category) {
      // Six 20-byte category descriptors follow the 4-byte date. Each holds a count at +2, the
      // first index at +4 and a divisor at +6.
      const size_t at = 4 + 20 * static_cast<size_t>(category);
      const uint16_t count = u16At(block.bytes, at + 2);
      const uint16_t first = u16At(block.bytes, at + 4);
      const uint16_t divisor = u16At(block.bytes, at + 6);
      EXPECT_GT(count, 0) << int(block.exchange) << " category " << category;
      // Categories are laid out back to back: each starts where the previous one's entries end.
      EXPECT_EQ(first, expectedFirst) << "categories follow each other";
      expectedFirst += count;
      // The divisor is 1000 for category 3, and also for category 2 on the 0x10 exchange; every
      // other category uses 100.
      EXPECT_EQ(divisor, category == 3 || (block.exchange == 0x10 && category == 2) ? 1000 : 100);
      EXPECT_EQ(u16At(block.bytes, at + 8), 240);
      std::string previousKey;
      for (size_t i = block.base + first; i < block.base + first + count; ++i) {
        const std::string_view entry = layout->codeEntries.record(i);
        // An entry's first byte combines its exchange and its category.
        EXPECT_EQ(static_cast<uint8_t>(entry[0]), block.exchange | category) << i;
        const std::string key(entry.substr(0, 7));
        // The 7-byte key is the exchange byte plus the code, and it must strictly ascend within a
        // category.
        EXPECT_LT(previousKey, key) << "keys ascend within a category, " << i;
        previousKey = key;
        EXPECT_EQ(entry.substr(7, 8).find('\0'), std::string_view::npos) << "names are padded with spaces";
        EXPECT_GT(u32At(entry, 17), 0u) << i;
        // Stocks (categories 1, 2 and 4) point into their own exchange's financial run. Every
        // other entry holds 0xFFFF there.
        const uint16_t financial = u16At(entry, 21);
        const bool stock = category == 1 || category == 2 || category == 4;
        if (stock) {
          const size_t run = block.exchange == 0x10 ? layout->financialCount1x : layout->financialCount2x;
          ASSERT_LT(financial, run) << i;
          ++(block.exchange == 0x10 ? stocks1x : stocks2x);
        } else {
          EXPECT_EQ(financial, 0xFFFF) << i;
        }
      }
    }
  }
  // The stock counts match the financial record counts of both exchanges.
  EXPECT_EQ(stocks1x, layout->financialCount1x);
  EXPECT_EQ(stocks2x, layout->financialCount2x);

  // The indices the index bar and the status bar look for, by code and by space-padded name.
  auto nameOf = [&](uint8_t market, std::string_view code) -> std::string {
    // Scans every entry for a matching exchange byte and 6-character code. The returned name keeps
    // its padding spaces, which the expected names below include.
    for (size_t i = 0; i < total; ++i) {
      const std::string_view entry = layout->codeEntries.record(i);
      if (static_cast<uint8_t>(entry[0]) == market && entry.substr(1, 6) == code) return gbkToUtf8(entry.substr(7, 8));
    }
    return "(missing)";
  };
  EXPECT_EQ(nameOf(0x10, "000001"), "上证指数");
  EXPECT_EQ(nameOf(0x20, "399001"), "深证成指");
  EXPECT_EQ(nameOf(0x10, "000010"), "上证180 ");
  EXPECT_EQ(nameOf(0x10, "000016"), "上证50  ");
  EXPECT_EQ(nameOf(0x20, "399106"), "深证综指");
}

// The key the terminal builds from an exchange instrument id to find an option's underlying.
std::string internalCode(uint8_t market, const std::string& id) {
  // Counts the leading non-digits. With none, with more than two, or with an id shorter than 3
  // characters, no key is made. Otherwise the key is the market byte, then productPrefix of the
  // letters, then the id's last three characters; for example "rb2505" on market '0' ends in
  // "505".
  size_t letters = 0;
  while (letters < id.size() && !std::isdigit(static_cast<unsigned char>(id[letters]))) ++letters;
  if (letters == 0 || letters > 2 || id.size() < 3) return {};
  return std::string(1, static_cast<char>(market)) + MarketUniverse::productPrefix(market, id.substr(0, letters)) +
         id.substr(id.size() - 3);
}

TEST(SimulatedMarketTest, FuturesTablesParseAndHoldWhatTheTerminalLooksUp) {
  const SimulatedMarket market(1, kTuesdayMorning);
  const auto layout = parseQhInitLayout(market.futuresPacket());
  ASSERT_TRUE(layout);
  // There must be one PzParam per futures record. The fixed and extended ranges together cover all
  // records, and the first PzParam run is exactly the fixed range.
  const size_t n = layout->futuresRecords.count;
  EXPECT_EQ(n, market.futuresCount());
  EXPECT_EQ(layout->marketDescriptors.count, 5u);
  EXPECT_GE(layout->pzRecords.count, 30u);
  EXPECT_EQ(layout->pzParamCount, n);
  EXPECT_EQ(layout->fixedRangeSize + layout->extendedRangeSize, n);
  const size_t fixedRange = layout->fixedRangeSize;
  EXPECT_EQ(layout->firstRunSize, fixedRange);

  std::set<uint8_t> markets;
  std::map<std::string, int> contractsPerVariety;
  std::set<std::string> series, fixedKeys;
  size_t options = 0, combinations = 0, optionsWithUnderlying = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view record = layout->futuresRecords.record(i);
    const std::string key(record.substr(0, 7));
    const uint8_t kind = static_cast<uint8_t>(record[35]);
    const uint8_t decimals = static_cast<uint8_t>(record[36]);
    // Each record stores its own index at offset 33.
    EXPECT_EQ(u16At(record, 33), i);
    EXPECT_LE(decimals, 4);
    const std::string_view param = layout->pzParams.record(i);
    // The step at offset 0 and the scale at offset 26 must both be positive for every record.
    const uint32_t step = u32At(param, 0), scale = u32At(param, 26);
    ASSERT_GT(step, 0u) << i;
    ASSERT_GT(scale, 0u) << i;
    // Fixed-range records are kind 0x01, and their PzParam index at offset 22 equals their own
    // index.
    if (i < fixedRange) {
      EXPECT_EQ(kind, 0x01) << i;
      EXPECT_EQ(u16At(record, 22), i) << "PzParam index of a fixed-range entry";
      markets.insert(static_cast<uint8_t>(record[0]));
      fixedKeys.insert(key);
      const std::string text = textAt(record, 8, 14);
      // Flag 0x02 at byte 32 marks a listed contract. It is counted under its 4-byte variety key,
      // has a nonzero delivery order at param[30], and its key rebuilds from its text by
      // internalCode. Unflagged entries are series with delivery order 0.
      if (static_cast<uint8_t>(record[32]) & 0x02) {
        ++contractsPerVariety[key.substr(0, 4)];
        EXPECT_NE(param[30], 0) << "listed contracts have a delivery order";
        EXPECT_EQ(key, internalCode(static_cast<uint8_t>(record[0]), text)) << text;
      } else {
        series.insert(key);
        EXPECT_EQ(param[30], 0) << text;
      }
      continue;
    }
    // Extended-range records carry 0x40 in their kind. Bit 0x02 marks an option and bit 0x04 a
    // combination.
    EXPECT_TRUE(kind & 0x40) << i;
    // The extended range names its PzParam within the second run, which starts after the first.
    EXPECT_EQ(u16At(record, 47), i - fixedRange) << "PzParam index of an extended entry";
    // Looked up as the terminal does, it names the record's own parameters.
    EXPECT_EQ(layout->pzParams.record(layout->firstRunSize + u16At(record, 47)), param) << i;
    if (kind & 0x02) {
      ++options;
      // The underlying by the terminal's rule: the text up to the first non-digit of 5..7.
      const std::string text = textAt(record, 8, 24);
      // The underlying's id ends at the first non-digit at position 5, 6 or 7. If none is found
      // within those, the option text is malformed.
      size_t length = 5;
      while (length < 8 && std::isdigit(static_cast<unsigned char>(text[length]))) ++length;
      ASSERT_LT(length, 8u) << text;
      const std::string underlying = internalCode(static_cast<uint8_t>(record[0]), text.substr(0, length));
      // The underlying must be a fixed-range key. The equality check below then requires every
      // option to find one.
      optionsWithUnderlying += fixedKeys.contains(underlying);
      EXPECT_GT(u32At(param, 4), 0u) << "strike of " << text;
    }
    if (kind & 0x04) ++combinations;
  }
  // Exactly these five market bytes appear in the fixed range.
  EXPECT_EQ(markets, (std::set<uint8_t>{'0', '1', '2', '3', '5'}));
  EXPECT_GE(contractsPerVariety.size(), 30u);
  for (const auto& [variety, count] : contractsPerVariety) {
    EXPECT_GE(count, 4) << variety;
    EXPECT_LE(count, 12) << variety;
    // Every variety with listed contracts must also have the series keys variety+"A06" and
    // variety+"A07".
    EXPECT_TRUE(series.contains(variety + "A06")) << variety << " main series";
    EXPECT_TRUE(series.contains(variety + "A07")) << variety << " index series";
  }
  EXPECT_GT(options, 0u);
  EXPECT_EQ(optionsWithUnderlying, options);
  EXPECT_GT(combinations, 0u);

  // Varieties sorted by key, each naming a variety that has members.
  std::string previous;
  // The variety records must strictly ascend by their 4-byte key.
  for (size_t k = 0; k < layout->pzRecords.count; ++k) {
    const std::string key(layout->pzRecords.record(k).substr(0, 4));
    EXPECT_LT(previous, key);
    EXPECT_TRUE(contractsPerVariety.contains(key)) << key;
    previous = key;
  }
}

// Runs 800 steps, which is 200 seconds, and checks every instrument after each step.
TEST(SimulatedMarketTest, PricesKeepToTheirStepsAndLimits) {
  SimulatedMarket market(3, kTuesdayMorning);
  const MarketUniverse& universe = market.universe();
  std::vector<uint32_t> volumes(market.futuresCount());
  size_t moves = 0;
  for (int step = 0; step < 800; ++step) {
    market.advance(kTuesdayMorning + step / 4, true);
    for (uint32_t i = 0; i < market.futuresCount(); ++i) {
      const FuturesInfo& f = universe.futures()[i];
      const auto& field = market.quote({true, i}).field;
      const int32_t last = i32(field[push::kLast]);
      const std::string what = f.id + " step " + std::to_string(step);
      // Volume is never 0 and never falls from one step to the next.
      ASSERT_NE(field[push::kVolume], 0u) << what;
      ASSERT_GE(field[push::kVolume], volumes[i]) << what;
      volumes[i] = field[push::kVolume];
      // The last price is a whole number of ticks and lies between low and high and within the
      // limits.
      ASSERT_EQ(last % static_cast<int32_t>(f.tick), 0) << what;
      ASSERT_LE(i32(field[push::kLow]), last) << what;
      ASSERT_GE(i32(field[push::kHigh]), last) << what;
      ASSERT_GE(last, i32(field[push::kLowerLimit])) << what;
      ASSERT_LE(last, i32(field[push::kUpperLimit])) << what;
      if (f.role != FuturesRole::Combination) {
        ASSERT_GT(last, 0) << what;
      }
      const uint32_t bid = field[push::kBid1], ask = field[push::kAsk1];
      // One side of the book may be empty (0). When both sides are present, the bid must be below
      // the ask.
      if (bid != 0 && ask != 0) {
        ASSERT_LT(i32(bid), i32(ask)) << what;
      }
      // Counts the steps whose changed mask has the kLast bit, that is, steps where the last price
      // moved.
      moves += (market.quote({true, i}).changed >> push::kLast) & 1;
    }
    for (uint32_t i = 0; i < market.securitiesCount(); ++i) {
      const SecurityInfo& s = universe.securities()[i];
      const auto& field = market.quote({false, i}).field;
      const int64_t last = field[push::kLast];
      ASSERT_GT(last, 0) << s.code;
      // A limitPermille of 0 means the security has no price limit.
      if (s.limitPermille == 0) continue;
      const int64_t previous = s.previousClose;
      // The check is done in thousandths with half a permille of rounding slack. For example, with
      // previous close 1000 and a limit of 100 permille, last*1000 ≤ 1100500 allows a last price
      // of at most 1100.
      ASSERT_LE(last * 1000, previous * (1000 + s.limitPermille) + 500) << s.code;
      ASSERT_GE(last * 1000, previous * (1000 - s.limitPermille) - 500) << s.code;
      // Over five levels, bids strictly fall and asks strictly rise. Empty levels (0) are skipped.
      for (size_t level = 0; level + 1 < 5; ++level) {
        const uint32_t bid = field[static_cast<size_t>(push::kBidLevels[level + 1])];
        const uint32_t ask = field[static_cast<size_t>(push::kAskLevels[level + 1])];
        if (bid) {
          ASSERT_LT(bid, field[static_cast<size_t>(push::kBidLevels[level])]) << s.code;
        }
        if (ask) {
          ASSERT_GT(ask, field[static_cast<size_t>(push::kAskLevels[level])]) << s.code;
        }
      }
    }
  }
  // This demands more than 50 last-price moves per contract on average over the 800 steps.
  EXPECT_GT(moves, market.futuresCount() * 50) << "prices hardly moved";
}

TEST(SimulatedMarketTest, InstrumentsMoveOnlyInTheirExchangesHours) {
  struct Case {
    const char* when;
    int64_t time;
    bool securities, rb, cu, au, index;  // rb 23:00, cu 01:00, au 02:30 nights; IF no night
  };
  const std::vector<Case> cases = {
      {"Tuesday 09:45", fromChinaTime(2025, 1, 14, 9, 45), true, true, true, true, true},
      {"Tuesday 10:20 (commodity break)", fromChinaTime(2025, 1, 14, 10, 20), true, false, false, false, true},
      {"Tuesday 12:00", fromChinaTime(2025, 1, 14, 12, 0), false, false, false, false, false},
      {"Tuesday 21:30", fromChinaTime(2025, 1, 14, 21, 30), false, true, true, true, false},
      {"Tuesday 23:30", fromChinaTime(2025, 1, 14, 23, 30), false, false, true, true, false},
      {"Wednesday 01:30", fromChinaTime(2025, 1, 15, 1, 30), false, false, false, true, false},
      {"Saturday 02:00 (Friday's night)", fromChinaTime(2025, 1, 18, 2, 0), false, false, false, true, false},
      {"Saturday 10:00", fromChinaTime(2025, 1, 18, 10, 0), false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh market at its own time, so earlier cases leave no state behind.
    SimulatedMarket market(5, c.time);
    const MarketUniverse& universe = market.universe();
    // Returns the first contract of the variety whose product matches, or 0 if no variety matches.
    auto nearest = [&](const char* product) {
      for (size_t v = 0; v < universe.varieties().size(); ++v) {
        if (std::string_view(universe.varieties()[v].def->product) == product) return universe.varieties()[v].contracts[0];
      }
      return size_t{0};
    };
    const std::vector<std::pair<InstrumentRef, bool>> expected = {
        {{false, static_cast<uint32_t>(universe.category(0x10, 1).first)}, c.securities},
        {{true, static_cast<uint32_t>(nearest("rb"))}, c.rb},
        {{true, static_cast<uint32_t>(nearest("cu"))}, c.cu},
        {{true, static_cast<uint32_t>(nearest("au"))}, c.au},
        {{true, static_cast<uint32_t>(nearest("IF"))}, c.index},
    };
    std::vector<bool> moved(expected.size());
    for (int step = 0; step < 60; ++step) {
      // Steps 60 times (15 seconds) with the second argument false. An instrument has moved if any
      // step sets any changed bit.
      market.advance(c.time + step / 4, false);
      for (size_t k = 0; k < expected.size(); ++k) moved[k] = moved[k] || market.quote(expected[k].first).changed != 0;
    }
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(moved[k], expected[k].second) << c.when << " #" << k;
  }
}

TEST(SimulatedMarketTest, TradeDatesFollowNightSessionsAndWeekends) {
  struct Case {
    int64_t time;
    int32_t date;
  };
  // A day session keeps its date, while a night session from 21:00 belongs to the next trade date.
  // Friday night, Saturday early morning and Sunday all belong to Monday 20250120.
  for (const Case& c : {Case{fromChinaTime(2025, 1, 14, 15, 0), 20250114}, Case{fromChinaTime(2025, 1, 14, 21, 0), 20250115},
                        Case{fromChinaTime(2025, 1, 17, 22, 0), 20250120}, Case{fromChinaTime(2025, 1, 18, 1, 0), 20250120},
                        Case{fromChinaTime(2025, 1, 19, 12, 0), 20250120}}) {
    EXPECT_EQ(SimulatedMarket::tradeDateOf(c.time), c.date) << chinaDateNumber(c.time);
  }
}

TEST(SimulatedMarketTest, ANewTradeDateReplacesExpiredContractsInTheirSlots) {
  SimulatedMarket market(2, kTuesdayMorning);
  run(market, kTuesdayMorning, 40);
  const uint32_t firstTime = market.securitiesDataTime();
  const size_t count = market.futuresCount();
  const std::string before = market.futuresPacket();
  std::vector<int32_t> lastPrices;
  // These last prices are kept so they can be checked as previous closes once the new day starts.
  for (uint32_t i = 0; i < market.securitiesCount(); ++i) lastPrices.push_back(i32(market.quote({false, i}).field[push::kLast]));

  // Thursday: the January contracts (last trading day Wednesday the 15th) are gone.
  const int64_t thursday = fromChinaTime(2025, 1, 16, 9, 30);
  // A single advance jumps straight to Thursday.
  const MarketStep step = market.advance(thursday, true);
  ASSERT_TRUE(step.newDay);
  EXPECT_EQ(market.tradeDate(), 20250116);
  EXPECT_EQ(market.securitiesDataTime(), static_cast<uint32_t>(thursday));
  EXPECT_NE(market.securitiesDataTime(), firstTime);
  ASSERT_FALSE(step.replacedFutures.empty());
  // Expired contracts are replaced in their own slots, so the futures count and all other indices
  // stay the same.
  ASSERT_EQ(market.futuresCount(), count);
  for (uint32_t i = 0; i < market.securitiesCount(); ++i) {
    ASSERT_EQ(static_cast<int32_t>(market.universe().securities()[i].previousClose), lastPrices[i]) << i;
  }

  const auto tables = parseQhInitLayout(market.futuresPacket());
  const auto old = parseQhInitLayout(before);
  // The update packet lists the replaced records in the order of step.replacedFutures.
  const std::string updatePacket = market.recordUpdatePacket(step.replacedFutures);
  const auto update = parseQhRecordUpdate(updatePacket);
  ASSERT_TRUE(tables && old && update);
  EXPECT_EQ(update->dataTime, static_cast<uint32_t>(thursday));
  ASSERT_EQ(update->futuresRecords.count, step.replacedFutures.size());
  for (size_t k = 0; k < step.replacedFutures.size(); ++k) {
    const size_t i = step.replacedFutures[k];
    const std::string_view record = update->futuresRecords.record(k);
    EXPECT_EQ(u16At(record, 33), i);
    EXPECT_EQ(record, tables->futuresRecords.record(i)) << "the new tables hold the replaced record";
    // The replacement has a new key within the same 4-byte variety prefix, that is, the same
    // variety with a later delivery month.
    EXPECT_NE(record.substr(0, 7), old->futuresRecords.record(i).substr(0, 7)) << "a new delivery month";
    EXPECT_EQ(record.substr(0, 4), old->futuresRecords.record(i).substr(0, 4)) << "of the same variety";
    const FuturesInfo& f = market.universe().futures()[i];
    EXPECT_GE(f.expiry, 20250116);
    // The delivery order equals the variety's contract count, so the new contract ranks last in
    // its variety.
    EXPECT_EQ(f.deliveryOrder, market.universe().varieties()[f.variety].contracts.size());
  }
}

// ---- what a connection is pushed ---------------------------------------------------------------

std::string subscription(uint8_t mask, const std::vector<WireInstrument>& slots, const std::vector<WireInstrument>& watch) {
  return buildPushSubscription(mask, slots, watch);
}

// A packet that cannot be read fails the test, but the items of the other packets are still
// collected.
std::vector<test::PushItem> itemsOf(const std::vector<std::string>& packets) {
  std::vector<test::PushItem> items;
  for (const std::string& packet : packets) {
    const auto read = test::readPushItems(packet);
    EXPECT_TRUE(read);
    if (read) items.insert(items.end(), read->begin(), read->end());
  }
  return items;
}

class PushSubscriptionTest : public ::testing::Test {
 protected:
  // m_market is declared before m_push, so the market is built before the subscription that is
  // built over it.
  PushSubscriptionTest() : m_market(4, kTuesdayMorning), m_push(m_market) {}

  WireInstrument wireOf(const InstrumentRef& ref) const {
    // Contracts are named by futures index, securities by their code.
    if (ref.futures) return WireInstrument::fromFuturesIndex(m_market.marketOf(ref), ref.index);
    return WireInstrument::fromCodeKey(m_market.marketOf(ref), m_market.universe().securities()[ref.index].code);
  }
  InstrumentRef refOf(const test::PushItem& item) const {
    if (item.futures) return {true, item.index};
    // A securities item's index counts within its own exchange, so 0x2X items are offset by
    // securitiesCount1x.
    const uint32_t base = (item.market & 0xF0) == 0x10 ? 0 : static_cast<uint32_t>(m_market.universe().securitiesCount1x());
    return {false, base + item.index};
  }
  std::set<InstrumentRef> refsOf(const std::vector<test::PushItem>& items) const {
    std::set<InstrumentRef> refs;
    for (const auto& item : items) refs.insert(refOf(item));
    return refs;
  }

  SimulatedMarket m_market;
  PushSubscription m_push;
};

TEST_F(PushSubscriptionTest, FullSnapshotsFirstThenOnlyWhatChanged) {
  const InstrumentRef stock{false, static_cast<uint32_t>(m_market.universe().category(0x20, 1).first + 3)};
  const InstrumentRef contract{true, 0};
  const InstrumentRef slotIndex{false, static_cast<uint32_t>(m_market.universe().category(0x10, 0).first + 1)};
  std::string note;
  // Nothing is pushed before the terminal holds the tables.
  EXPECT_TRUE(m_push.step().empty());
  ASSERT_TRUE(m_push.subscribe(subscription(0x02, {wireOf(slotIndex)}, {wireOf(stock), wireOf(contract)}), note)) << note;
  // Besides the requested slot and the watch list, the subscription also holds 000001 and 000300
  // of exchange 0x10.
  const std::set<InstrumentRef> expected = {*m_market.resolve(WireInstrument::fromCodeKey(0x10, "000001")), slotIndex,
                                            *m_market.resolve(WireInstrument::fromCodeKey(0x10, "000300")), stock, contract};
  const auto subscribed = m_push.instruments();
  EXPECT_EQ(std::set<InstrumentRef>(subscribed.begin(), subscribed.end()), expected);

  // Pushing begins only after start; before it, step returned nothing.
  m_push.start();
  const auto first = itemsOf(m_push.step());
  EXPECT_EQ(refsOf(first), expected);
  for (const auto& item : first) {
    EXPECT_TRUE(item.full());
    const SimQuote& q = m_market.quote(refOf(item));
    // In a full snapshot, every field bit not in the mask must be 0, except the reference and
    // interest-change fields.
    for (int bit = 0; bit < 32; ++bit) {
      const uint32_t value = q.field[static_cast<size_t>(bit)];
      if (item.mask & (1u << bit)) {
        EXPECT_EQ(item.values.at(bit), value) << bit;
      } else if (bit != push::kReference && bit != push::kInterestChange) {
        EXPECT_EQ(value, 0u) << "a field left out of a full snapshot is 0";
      }
    }
  }

  for (int step = 0; step < 20; ++step) {
    // Each step moves the clock one second. Afterwards only instruments with a nonzero changed
    // mask may be pushed.
    m_market.advance(kTuesdayMorning + 1 + step, true);
    const auto items = itemsOf(m_push.step());
    std::set<InstrumentRef> changed;
    for (const InstrumentRef& ref : expected) {
      if (m_market.quote(ref).changed != 0) changed.insert(ref);
    }
    EXPECT_EQ(refsOf(items), changed);
    for (const auto& item : items) {
      EXPECT_FALSE(item.full());
      const SimQuote& q = m_market.quote(refOf(item));
      // A delta item's mask may hold only the changed bits plus the time bit, and the time bit is
      // always there.
      EXPECT_EQ(item.mask & ~q.changed & ~(1u << push::kTime), 0u) << "only what changed, and the time";
      EXPECT_TRUE(item.mask & (1u << push::kTime));
      if (!item.futures) {
        EXPECT_EQ(item.mask & 0x38000000u, 0u) << "the terminal splits securities volume itself";
      }
      for (const auto& [bit, value] : item.values) EXPECT_EQ(value, q.field[static_cast<size_t>(bit)]);
    }
  }
}

TEST_F(PushSubscriptionTest, MalformedSubscriptionsChangeNothing) {
  const WireInstrument contract = WireInstrument::fromFuturesIndex('0', 0);
  std::string note;
  ASSERT_TRUE(m_push.subscribe(subscription(0, {}, {contract}), note));
  const auto before = m_push.instruments();

  // announcedMore lacks its last byte, and the other two variants overwrite byte 8 to make the
  // cases their names describe.
  std::string announcedMore = subscription(0, {}, {contract, contract});
  announcedMore.resize(announcedMore.size() - 1);
  std::string slotBeyondThree = subscription(0, {}, {contract});
  slotBeyondThree[8] = 0x08;
  std::string moreSlotsThanInstruments = subscription(0, {}, {contract});
  moreSlotsThanInstruments[8] = 0x03;
  // Eleven zero bytes are rejected too. After every rejection the instrument list must be
  // unchanged.
  for (const std::string& packet : {announcedMore, slotBeyondThree, moreSlotsThanInstruments, std::string(11, '\0')}) {
    EXPECT_FALSE(m_push.subscribe(packet, note));
    EXPECT_EQ(m_push.instruments(), before);
  }
  // Unknown instruments are left out; a request with slots only keeps the watch list.
  ASSERT_TRUE(m_push.subscribe(subscription(0x01, {WireInstrument::fromCodeKey(0x10, "999999")}, {}), note));
  auto now = m_push.instruments();
  EXPECT_EQ(now.size(), before.size() - 1) << "slot 0 now names nothing, the contract stays";
  EXPECT_TRUE(std::find(now.begin(), now.end(), InstrumentRef{true, 0}) != now.end());
  ASSERT_TRUE(m_push.subscribe(subscription(0, {}, {WireInstrument::fromFuturesIndex('0', 99999)}), note));
  now = m_push.instruments();
  EXPECT_TRUE(std::find(now.begin(), now.end(), InstrumentRef{true, 0}) == now.end()) << "the watch list was replaced";
}

TEST_F(PushSubscriptionTest, PageRowsAreAnsweredAndDroppedWithTheirPage) {
  m_push.start();
  (void)m_push.step();  // the index-bar slots' snapshots
  const InstrumentRef a{false, static_cast<uint32_t>(m_market.universe().category(0x10, 1).first)};
  const InstrumentRef b{true, 5};
  // The third row names an unknown code, so the answer leaves it out.
  const std::vector<WireInstrument> rows = {wireOf(a), wireOf(b), WireInstrument::fromCodeKey(0x21, "000000")};
  std::string packet = buildReportRowsRequest(false, false, 9, rows);
  // The rows are requested under page view 0x0103 with tag 77.
  setPacketViewAndTag(packet, 0x0103, 77);
  std::string note;
  const auto answer = m_push.requestRows(packet, note);
  ASSERT_TRUE(answer);
  const auto items = itemsOf(*answer);
  EXPECT_EQ(refsOf(items), (std::set<InstrumentRef>{a, b}));
  for (const auto& item : items) EXPECT_TRUE(item.full());

  // Cutting the last 3 bytes makes the request unreadable, and it is refused.
  std::string truncated = packet.substr(0, packet.size() - 3);
  EXPECT_FALSE(m_push.requestRows(truncated, note));

  std::string pagesInUse(12, '\0');
  // The keepPages packet lists only page 0x0104, so the rows of page 0x0103 are dropped. That
  // leaves the 3 index-bar instruments from start.
  writePacketHeader(pagesInUse, QuotePacketHeader{0x5000, 0, 0, 0, 1});
  ByteWriter w(pagesInUse);
  w.u16(0x0104);
  ASSERT_TRUE(m_push.keepPages(w.release(), note));
  const auto left = m_push.instruments();
  EXPECT_TRUE(std::find(left.begin(), left.end(), a) == left.end());
  EXPECT_TRUE(std::find(left.begin(), left.end(), b) == left.end());
  EXPECT_EQ(left.size(), 3u);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST(SimulatedMarketTest, AnOrderedPriceTradesAtTheNextStep) {
  SimulatedMarket market(3, kTuesdayMorning);
  market.advance(kTuesdayMorning, true);
  const MarketUniverse& universe = market.universe();
  // Takes the first contract of the first variety.
  const size_t rb = universe.varieties()[0].contracts.front();
  const FuturesInfo& f = universe.futures()[rb];
  const auto& field = market.quote({true, static_cast<uint32_t>(rb)}).field;
  // The target is 10 ticks above the last price. It is converted to a decimal price by dividing by
  // 10^decimals.
  const int32_t target = i32(field[push::kLast]) + 10 * static_cast<int32_t>(f.tick);
  const double price = target / std::pow(10.0, f.decimals);
  EXPECT_EQ(market.orderPrice(f.id, price), "");
  market.advance(kTuesdayMorning + 1, true);
  // field is a reference into the market's quote, read again after advance, and it now holds the
  // ordered price.
  EXPECT_EQ(i32(field[push::kLast]), target);
  EXPECT_NE(market.quote({true, static_cast<uint32_t>(rb)}).changed & (1u << push::kLast), 0u);
  // Refused: no such contract, off the price step, beyond the limits.
  EXPECT_NE(market.orderPrice("zz9999", price), "");
  // With a tick of 1, target + 1 would still be on the price step, so the off-step refusal is
  // checked only for larger ticks.
  if (f.tick > 1) {
    EXPECT_NE(market.orderPrice(f.id, (target + 1) / std::pow(10.0, f.decimals)), "");
  }
  // 1000 price units above the upper limit must be refused.
  EXPECT_NE(market.orderPrice(f.id, i32(field[push::kUpperLimit]) / std::pow(10.0, f.decimals) + 1000), "");
}

}  // namespace
}  // namespace qz
