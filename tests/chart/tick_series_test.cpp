/*
 * Checks TickSeries, which keeps a list of trade ticks fed from paged tick answers and from live
 * quote records. Answers are built by copying tick records into K-line bar storage and encoding
 * them with buildKLineAnswer. onAnswer decodes them, puts each page in front of the ticks already
 * held and takes the counted volume from the trailer. onQuote only remembers the first quote's
 * volume and open interest, then appends one tick for each later quote with a new trade.
 */
#include "chart/tick_series.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qz {
namespace {

TickRecord tick(int32_t time, int32_t price, int32_t volume, int32_t cumulative) {
  TickRecord t;
  t.time = time;
  t.price = price;
  t.volume = volume;
  t.cumulative = cumulative;
  return t;
}

// A count adds a trailer that pairs it with zero; without one the answer has no trailer.
std::string answer(bool futures, const std::vector<TickRecord>& ticks, std::optional<int32_t> counted) {
  const KLineRequest r = futures ? makeFuturesKLineRequest(0x89D3, 2, 100, '0', 7, 0, 0)
                                 : makeSecuritiesKLineRequest(0x09D3, 2, 100, 0x11, "600000", 0);
  std::vector<KLineBar> bars(ticks.size());
  if (!ticks.empty()) std::memcpy(static_cast<void*>(bars.data()), ticks.data(), ticks.size() * sizeof(TickRecord));
  std::optional<std::pair<int32_t, int32_t>> trailer;
  if (counted) trailer = std::make_pair(*counted, 0);
  return buildKLineAnswer(r, bars.data(), bars.size(), false, trailer);
}

// A futures quote record with a new trade.
QhQuoteRecord quote(uint16_t generation, uint16_t flags, int32_t last, int32_t volume, int32_t lastVolume) {
  QhQuoteRecord q;
  // Flags go in the high 16 bits of word 0 and the generation in the low 16 bits.
  q.w[0] = static_cast<int32_t>((static_cast<uint32_t>(flags) << 16) | generation);
  q.w[1] = 1'800'000'000;
  q.w[QuoteWord::kLast] = last;
  q.w[QuoteWord::kVolume] = volume;
  q.w[QuoteWord::kLastVolume] = lastVolume;
  return q;
}

TickSeries futuresSeries() {
  TickSeries s;
  TickSeries::Instrument inst;
  inst.futures = true;
  inst.marketFlags = kMarketFlagOpenInterest;
  inst.bar.futures = true;
  s.setInstrument(inst);
  return s;
}

TEST(TickSeries, AnswersGoInFrontAndALastTickOutOfOrderIsDropped) {
  TickSeries s = futuresSeries();
  size_t received = 0;
  // The last tick, 130, is older than the 160 before it and is dropped, so two ticks are received;
  // the trailer sets the counted volume to 4.
  ASSERT_TRUE(s.onAnswer(answer(true, {tick(100, 5, 1, 1), tick(160, 6, 2, 3), tick(130, 7, 1, 4)}, 4), &received));
  EXPECT_EQ(received, 2u);
  ASSERT_EQ(s.ticks().size(), 2u);
  EXPECT_EQ(s.ticks().back().time, 160);
  EXPECT_EQ(s.countedVolume(), 4);
  // Two ticks are kept whatever their order; an older page goes in front.
  ASSERT_TRUE(s.onAnswer(answer(true, {tick(50, 4, 1, 0), tick(40, 3, 1, 0)}, std::nullopt), &received));
  EXPECT_EQ(received, 2u);
  EXPECT_EQ(s.ticks().front().time, 50);
  EXPECT_EQ(s.ticks().size(), 4u);
  // Not a tick answer.
  const KLineRequest bars = makeFuturesKLineRequest(0x8913, 2, 1, '0', 7, 0, 0);
  EXPECT_FALSE(s.onAnswer(buildKLineAnswer(bars, nullptr, 0, false, std::nullopt)));
}

TEST(TickSeries, SecuritiesAnswersCountInVolumeUnits) {
  TickSeries s;
  s.setInstrument(TickSeries::Instrument{});
  ASSERT_TRUE(s.onAnswer(answer(false, {tick(100, 5, 300, 1200)}, std::nullopt)));
  // Securities volume and cumulative values are divided by 100, so 300 becomes 3 and 1200 becomes
  // 12.
  EXPECT_EQ(s.ticks()[0].volume, 3);
  EXPECT_EQ(s.ticks()[0].cumulative, 12);
}

TEST(TickSeries, QuotesAddTicksAfterTheFirstOneCounts) {
  TickSeries s = futuresSeries();
  QhQuoteRecord q = quote(1, 0x01 | 0x10, 5000, 100, 3);
  q.w[QuoteWord::kOpenInterest] = 10500;
  q.w[QuoteWord::kPreviousOpenInterest] = 10000;
  q.w[QuoteWord::kOpenInterestChange] = -2;
  EXPECT_FALSE(s.onQuote(QuoteRecordView(&q)));  // only remembered
  EXPECT_EQ(s.countedVolume(), 100);
  EXPECT_EQ(s.previousInterest(), 10000);
  // Generation 2, with the same flags in the high word, makes this a new quote.
  q.w[0] = static_cast<int32_t>((0x11u << 16) | 2);
  q.w[QuoteWord::kVolume] = 104;
  q.w[QuoteWord::kLastVolume] = 4;
  ASSERT_TRUE(s.onQuote(QuoteRecordView(&q)));
  const TickRecord& t = s.ticks().back();
  // Tick volume is the quote's last volume, 4. dayChange is interest less previous interest: 10500
  // - 10000 = 500.
  EXPECT_EQ(t.volume, 4);
  EXPECT_EQ(t.cumulative, 104);
  EXPECT_EQ(t.dayChange, 500);
  EXPECT_EQ(t.interest, 10500);
  EXPECT_EQ(t.dealChange, -2);
  EXPECT_EQ(t.direction, 'B');
  // shownSide maps the stored 'B' to 'S'.
  EXPECT_EQ(shownSide(t.direction), 'S');
  // The same generation again, no new trade, no price, or no volume beyond the counted: nothing.
  EXPECT_FALSE(s.onQuote(QuoteRecordView(&q)));
  struct Case {
    const char* what;
    uint16_t flags;
    int32_t last, volume;
  };
  uint16_t generation = 3;
  for (const Case& c : {Case{"no trade flag", 0x20, 5001, 200}, Case{"no price", 0x01, 0, 200},
                        Case{"volume not above", 0x01, 5001, 104}}) {
    QhQuoteRecord other = quote(generation++, c.flags, c.last, c.volume, 1);
    // Each case has a new generation yet adds no tick, so the series still holds only one tick.
    EXPECT_FALSE(s.onQuote(QuoteRecordView(&other))) << c.what;
  }
  EXPECT_EQ(s.ticks().size(), 1u);
}

}  // namespace
}  // namespace qz
