// Generated bar history: deterministic, consistent with the live quote, paged answers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/china_time.h"
#include "quote/deal_packets.h"
#include "quote/packets.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_bar_history.h"
#include "sim/sim_deal_answer.h"

namespace qz {
namespace {

// A market stepped through a morning so that its instruments have traded.
class SimBarHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 240 steps 15 seconds apart cover one hour from 9:30, so the last step lands at 10:29:45 and
    // the quotes carry a morning's worth of volume.
    for (int i = 0; i < 240; ++i) market.advance(start + i * 15, false);
    for (size_t i = 0; i < market.futuresCount(); ++i) {
      const FuturesInfo& f = market.universe().futures()[i];
      if (f.role == FuturesRole::Contract && (f.marketFlags & kFlagVarietyMember) &&
          market.quote({true, static_cast<uint32_t>(i)}).field[push::kVolume] > 0) {
        contract = {true, static_cast<uint32_t>(i)};
        break;
      }
    }
    // contract stays value-initialised when no traded variety-member contract is found, so this
    // assertion stops every test before it uses an empty reference.
    ASSERT_TRUE(contract.futures);
  }
  const int64_t start = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{7, fromChinaTime(2025, 3, 5, 9, 30)};
  InstrumentRef contract{};
};

TEST_F(SimBarHistoryTest, DaysAndMinutesEndWhereTheQuoteIs) {
  const SimBarHistory h(market, 7);
  const SimQuote& q = market.quote(contract);
  const auto days = h.dayBars(contract);
  // kMaxDays past days plus one bar for today.
  ASSERT_EQ(days.size(), static_cast<size_t>(SimBarHistory::kMaxDays) + 1);
  EXPECT_EQ(days.back().time, chinaDayStart(20250305));
  EXPECT_EQ(days.back().close, static_cast<int32_t>(q.field[push::kLast]));
  EXPECT_EQ(days.back().volume, static_cast<int32_t>(q.field[push::kVolume]));
  EXPECT_EQ(days.back().extra, static_cast<int32_t>(q.field[push::kOpenInterest]));
  // The day before today must close at the contract's previous settlement, so the history joins
  // the quote's reference price without a gap.
  EXPECT_EQ(days[days.size() - 2].close, market.universe().futures()[contract.index].previousSettlement)
      << "yesterday closes at today's reference";
  for (const KLineBar& d : days) {
    ASSERT_LE(d.low, std::min(d.open, d.close));
    ASSERT_GE(d.high, std::max(d.open, d.close));
    // Only weekdays 1 to 5 may appear; weekend dates would mean the generator filled non-trading
    // days.
    const int wd = toChinaTime(d.time).weekday;
    ASSERT_TRUE(wd >= 1 && wd <= 5);
  }
  EXPECT_EQ(SimBarHistory(market, 7).dayBars(contract), days) << "the same seed, the same history";
  // A different seed must change at least the oldest bar, so the seed really drives the generated
  // history.
  EXPECT_NE(SimBarHistory(market, 8).dayBars(contract)[0], days[0]);

  const auto fives = h.minuteBars(contract, 5);
  ASSERT_FALSE(fives.empty());
  EXPECT_EQ(fives.back().close, static_cast<int32_t>(q.field[push::kLast]));
  int64_t todayVolume = 0;
  for (const KLineBar& b : fives) {
    // Five-minute bars start on 300-second boundaries, e.g. 10:25 is 37500 seconds past midnight
    // in China time, which is 125 times 300.
    ASSERT_EQ(b.time % 300, 0);
    ASSERT_GE(b.high, std::max(b.open, b.close));
    ASSERT_LE(b.low, std::min(b.open, b.close));
    // Today's trading day begins at 20:00 on 4 March, the previous calendar day, so bars from then
    // on hold all of today's volume. Their sum must equal the quote's running volume.
    if (b.time >= chinaDayStart(20250304) + 20 * 3600) todayVolume += b.volume;
  }
  EXPECT_EQ(todayVolume, static_cast<int64_t>(q.field[push::kVolume]));
  EXPECT_LE(fives.back().time, h.latestTime(contract));
}

TEST_F(SimBarHistoryTest, RepeatedRequestsPageBackUntilNoMoreBars) {
  const SimBarHistory h(market, 7);
  const size_t total = h.dayBars(contract).size();
  SimBarHistory::Paging paging;
  std::string note;
  // Type 0x8993 asks for day bars from the newest backwards, 500 per page, with serial 2.
  KLineRequest r = makeFuturesKLineRequest(0x8993, 2, 500, market.marketOf(contract), contract.index, 0, 0);
  r.requesterTag = 77;
  size_t received = 0;
  int32_t oldest = INT32_MAX;
  // Ten pages of 500 are enough to drain the history; paging keeps each page's position between
  // calls.
  for (int page = 0; page < 10; ++page) {
    const auto packet = h.answer(r.bytes(), paging, note);
    ASSERT_TRUE(packet);
    const auto a = parseKLineAnswer(*packet);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->hasTrailer, page == 0);
    ASSERT_GT(a->count(), 0u);
    // Bars in a page run oldest first, so the page's newest bar must be older than the oldest bar
    // of the page before. oldest starts at INT32_MAX so that the first page passes.
    EXPECT_LT(a->bar(a->count() - 1).time, oldest) << "each page is older than the one before";
    oldest = a->bar(0).time;
    received += a->count();
    if (a->noMoreBars) break;
    r.type = 0x8990;  // repeated request
  }
  EXPECT_EQ(received, total);
  // A new first request starts from the newest bars again.
  r.type = 0x8991;
  const std::string againBytes = *h.answer(r.bytes(), paging, note);
  const auto again = parseKLineAnswer(againBytes);
  // A full 500 bars with more still left also shows that the day history is longer than one page.
  EXPECT_EQ(again->count(), 500u);
  EXPECT_FALSE(again->noMoreBars);
}

TEST_F(SimBarHistoryTest, LegRequestsOfOneChartAreAnsweredAndPagedPerLeg) {
  const SimBarHistory h(market, 7);
  const auto days = h.dayBars(contract);
  SimBarHistory::Paging paging;
  std::string note;
  // Leg A (even serial, 26 bytes with leg B's field) and leg B (odd serial, 19 bytes) of one page.
  KLineRequest a = makeFuturesKLineRequest(0xC99B, 4, 3, market.marketOf(contract), contract.index, 0, 0);
  KLineRequest b = makeFuturesKLineRequest(0xC99B, 5, 2, market.marketOf(contract), contract.index, 0, 0);
  a.requesterTag = b.requesterTag = 77;
  // Bytes 12 to 18 of leg B's own request are the field that leg A's 26-byte request carries for
  // B.
  const std::string partner(b.bytes().substr(12, 7));
  for (int page = 0; page < 2; ++page) {
    const auto answerA = h.answer(legRequestBytes(a, KLineLeg::A, partner), paging, note);
    const auto answerB = h.answer(legRequestBytes(b, KLineLeg::B, {}), paging, note);
    ASSERT_TRUE(answerA && answerB) << note;
    const auto pa = parseKLineAnswer(*answerA), pb = parseKLineAnswer(*answerB);
    ASSERT_TRUE(pa && pb);
    // 0xC908 & 0x7FFF is 0x4908, so the answer type has its top bit cleared and keeps 0x49 in its
    // high byte and bit 3 set.
    EXPECT_EQ(pa->type & 0xFF08, 0xC908 & 0x7FFF);
    EXPECT_EQ(pa->serial, 4);
    EXPECT_EQ(pb->serial, 5);
    // Each leg pages back through its own bars: B's second page follows B's first, whatever A got.
    ASSERT_EQ(pa->count(), 3u);
    ASSERT_EQ(pb->count(), 2u);
    // Leg A takes 3 bars a page. With N days, page 0 ends at days[N-1] and page 1 at days[N-4];
    // leg B, taking 2, ends at days[N-1] and days[N-3].
    EXPECT_EQ(pa->bar(2).time, days[days.size() - 1 - 3 * static_cast<size_t>(page)].time) << page;
    EXPECT_EQ(pb->bar(1).time, days[days.size() - 1 - 2 * static_cast<size_t>(page)].time) << page;
    EXPECT_EQ(pa->dealCount(), 0u) << "legs get no deal records";
    // Both legs switch to the more-history type together, yet each leg's position is kept apart in
    // the shared paging.
    a.type = b.type = 0xC998;  // more history
  }
}

TEST_F(SimBarHistoryTest, TicksOfTodayAddUpToTheQuote) {
  const SimBarHistory h(market, 7);
  SimBarHistory::Paging paging;
  std::string note;
  // Type 0x89D3 asks for today's ticks, up to 5000 of them.
  const std::string bytes =
      *h.answer(makeFuturesKLineRequest(0x89D3, 2, 5000, market.marketOf(contract), contract.index, 0, 0).bytes(),
                paging, note);
  const auto a = parseKLineAnswer(bytes);
  ASSERT_TRUE(a);
  ASSERT_GT(a->count(), 0u);
  const SimQuote& q = market.quote(contract);
  // Tick records are 28 bytes each. The cumulative volume sits at offset 8, the price at 16 and
  // the open interest at 24.
  const std::string_view last = a->bars.substr((a->count() - 1) * 28, 28);
  int32_t cumulative, price, interest;
  std::memcpy(&cumulative, last.data() + 8, 4);
  std::memcpy(&price, last.data() + 16, 4);
  std::memcpy(&interest, last.data() + 24, 4);
  EXPECT_EQ(cumulative, static_cast<int32_t>(q.field[push::kVolume]));
  EXPECT_EQ(price, static_cast<int32_t>(q.field[push::kLast]));
  EXPECT_EQ(interest, static_cast<int32_t>(q.field[push::kOpenInterest]));
  // The whole of today fits into this single answer, so no older page is offered.
  EXPECT_TRUE(a->noMoreBars);
  EXPECT_EQ(a->cumulativeVolume, cumulative);
  // The high nibble of the low type byte picks the period: 0x9 gave the day bars above, 0xD gives
  // ticks, and 0xC has no period, so no answer is built.
  EXPECT_FALSE(h.answer(makeFuturesKLineRequest(0x89C3, 2, 5, market.marketOf(contract), contract.index, 0, 0).bytes(),
                        paging, note))
      << "no period behind nibble 0xC0";
}

TEST_F(SimBarHistoryTest, SecuritiesAnswersCarryIntegerDates) {
  const SimBarHistory h(market, 7);
  SimBarHistory::Paging paging;
  std::string note;
  // Securities are indexed separately from futures; index 8 must be in market 0x11.
  const SecurityInfo& stock = market.universe().securities()[8];  // the first Shanghai A share
  ASSERT_EQ(stock.market, 0x11);
  const std::string dayBytes =
      *h.answer(makeSecuritiesKLineRequest(0x0993, 2, 3, stock.market, stock.code, 0).bytes(), paging, note);
  const auto days = parseKLineAnswer(dayBytes);
  ASSERT_TRUE(days);
  ASSERT_EQ(days->count(), 3u);
  // Securities day bars carry the date as the integer YYYYMMDD, not as Unix seconds.
  EXPECT_EQ(days->bar(2).time, 20250305);
  const std::string minuteBytes =
      *h.answer(makeSecuritiesKLineRequest(0x0913, 4, 2, stock.market, stock.code, 0).bytes(), paging, note);
  const auto minutes = parseKLineAnswer(minuteBytes);
  ASSERT_TRUE(minutes);
  ASSERT_EQ(minutes->count(), 2u);
  // Minute times are MMDDHHMM, so for example 03051025 / 10000 gives 305.
  EXPECT_EQ(minutes->bar(1).time / 10000, 305) << "MMDDHHMM of 5 March";

  // The code key is seven bytes: the market byte followed by the six-character code. The explicit
  // length keeps every byte.
  const std::string info = buildHistoryInfoRequest(std::string("\x11" "600000", 7), 0, 0);
  const auto answer = SimBarHistory::historyInfoAnswer(info);
  ASSERT_TRUE(answer);
  const auto parsed = parseHistoryInfoAnswer(*answer);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->complete);
  EXPECT_EQ(parsed->count(), 10u) << "two reports a year, 2020..2024";
  // Input too short to be a request gets no answer instead of a malformed packet.
  EXPECT_FALSE(h.answer("short", paging, note));
}


TEST_F(SimBarHistoryTest, DealRecordsFollowTheTicksAndEndAtTheQuote) {
  const SimBarHistory h(market, 7);
  SimBarHistory::Paging paging;
  std::string note;
  const SimQuote& q = market.quote(contract);
  // The first bar answer of a view carries the eleven latest deals after its trailer.
  const std::string first =
      *h.answer(makeFuturesKLineRequest(0x8913, 2, 50, market.marketOf(contract), contract.index, 0, 0).bytes(),
                paging, note);
  const auto a = parseKLineAnswer(first);
  ASSERT_TRUE(a);
  // The eleven deals run oldest first, so the latest one is at index 10.
  ASSERT_EQ(a->dealCount(), 11u);
  FuturesDeal last;
  std::memcpy(&last, a->deals.data() + 10 * sizeof(FuturesDeal), sizeof last);
  EXPECT_EQ(last.price, static_cast<int32_t>(q.field[push::kLast]));
  EXPECT_TRUE(last.direction == '+' || last.direction == '-' || last.direction == ' ');
  // A repeated request (older bars) carries none.
  const std::string older =
      *h.answer(makeFuturesKLineRequest(0x8910, 4, 50, market.marketOf(contract), contract.index, 0, 0).bytes(),
                paging, note);
  EXPECT_EQ(parseKLineAnswer(older)->dealCount(), 0u);

  // 0x0201 and 0x0202 of a share: its deals with the running volume of the quote, in shares.
  const SecurityInfo& stock = market.universe().securities()[8];
  // This reference names the same securities entry as stock, so its quote is the share's live
  // quote.
  const InstrumentRef share{false, 8};
  const std::string request = buildSingleInstrumentRequest(kPktDealList, 6, WireInstrument::fromCodeKey(stock.market, stock.code));
  const auto deals = dealTableAnswer(h, market, request, note);
  ASSERT_TRUE(deals);
  const auto list = parseDealListAnswer(*deals);
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->empty());
  EXPECT_EQ(list->back().cumulative, static_cast<int32_t>(market.quote(share).field[push::kVolume]));
  // Bytes 2 to 9 of the answer must equal those of the request, so the client can match them.
  EXPECT_EQ(deals->substr(2, 8), request.substr(2, 8)) << "view id, tag and serial mirrored";
  std::string minuteRequest = request;
  // Replacing only the first byte turns the deal-list request into a minute-table request for the
  // same share with the same header.
  minuteRequest[0] = static_cast<char>(kPktMinuteTable & 0xFF);
  const auto minutes = parseMinuteTableAnswer(*dealTableAnswer(h, market, minuteRequest, note));
  ASSERT_TRUE(minutes);
  // The minute table has one entry per deal, and its last price is the quote's last price.
  EXPECT_EQ(minutes->size(), list->size());
  EXPECT_EQ(minutes->back().price, static_cast<int32_t>(market.quote(share).field[push::kLast]));
  // A request cut to 12 bytes lacks the instrument and gets no answer.
  EXPECT_FALSE(dealTableAnswer(h, market, request.substr(0, 12), note));
}

}  // namespace
}  // namespace qz
