/*
 * Checks the pure deal-table helpers and CDrawDealPanel on hand-built deals. openCloseText,
 * openedOf and closedOf classify a futures deal from its side, volume and open-interest change.
 * dealListRows, PriceLevelTable and minuteTableRows turn cumulative tick and minute records into
 * rows, carrying a price of 0 forward from the last known price. The panel tests feed a parsed
 * K-line answer through onChartAnswer, then pushed quotes through onQuote, and check which rows
 * survive and what their cells show.
 */
#include "views/deal_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/sys_control.h"
#include "views/draw_deal_panel.h"

namespace qz {
namespace {

// Session bounds in minutes after midnight: 570 is 09:30, 690 is 11:30, 780 is 13:00 and 900 is
// 15:00.
CategoryRecord stockHours() {
  CategoryRecord c;
  c.morningOpen = 570;
  c.morningClose = 690;
  c.afternoonOpen = 780;
  c.afternoonClose = 900;
  return c;
}

TEST(DealTables, OpenCloseClassificationRuleByRule) {
  struct Case {
    char d;
    int64_t v, c;
    const char* shortText;
    const char* longText;
  };
  // Each case is side, volume and open-interest change. A change equal to the volume in size is a
  // two-sided open or close, a change of 0 is a handover, a missing side or a change larger than
  // the volume gives dashes, and any other change takes its wording from the side together with
  // the sign of the change.
  const Case cases[] = {
      {'+', 6, 6, "双开", "双边开仓"},   {'-', 6, -6, "双平", "双边平仓"}, {'+', 6, 0, "换手", "换手"},
      {'+', 4, 4, "双开", "双边开仓"},   {'-', 3, -5, "----", "--------"}, {' ', 6, 2, "----", "--------"},
      {'-', 6, -2, "多平", "多头平仓"}, {'-', 6, 2, "空开", "空头开仓"}, {'+', 6, -2, "空平", "空头平仓"},
      {'+', 6, 2, "多开", "多头开仓"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openCloseText(c.d, c.v, c.c, false), c.shortText) << c.d << c.v << ' ' << c.c;
    EXPECT_EQ(openCloseText(c.d, c.v, c.c, true), c.longText) << c.d << c.v << ' ' << c.c;
  }
  // Six lots with open interest up 2 split into 4 opened and 2 closed; a change of 6 on a volume
  // of 2 leaves no closed lots, not a negative count.
  EXPECT_EQ(openedOf(6, 2), 4);
  EXPECT_EQ(closedOf(6, 2), 2);
  EXPECT_EQ(closedOf(2, 6), 0);
}

TEST(DealTables, DealListCarriesZeroPricesAndSplitsTheVolume) {
  // The second field is the price, the third the day's cumulative volume, and the first a minute
  // offset in the session with the at-ask or at-bid flag or'ed in.
  const std::vector<TickDeal> deals = {
      {static_cast<uint16_t>(0 | kDealAtAsk), 1010, 300, 1009, 1011},
      {static_cast<uint16_t>(1 | kDealAtBid), 0, 500, 1008, 1010},
      {121, 1020, 900, 1019, 1021},
  };
  const auto rows = dealListRows(deals, 1000, stockHours());
  ASSERT_EQ(rows.size(), 3u);
  // Minute 0 maps to the morning open at 570.
  EXPECT_EQ(rows[0].clockMinute, 570);
  EXPECT_EQ(rows[0].volume, 300);
  EXPECT_EQ(rows[0].side, '+');
  // A zero price takes the previous row's 1010 but shows a change of 0, and its volume is 500 -
  // 300 = 200.
  EXPECT_EQ(rows[1].price, 1010);  // carried
  EXPECT_EQ(rows[1].change, 0);
  EXPECT_EQ(rows[1].volume, 200);
  EXPECT_EQ(rows[1].side, '-');
  // The morning session covers offsets 0 to 119, so offset 121 lands at 780 + 1 = 781.
  EXPECT_EQ(rows[2].clockMinute, 781);  // after the lunch break
  // The change is measured against the previous close: 1020 - 1000 = 20.
  EXPECT_EQ(rows[2].change, 20);
  // The first deal at price 0 takes the previous close.
  EXPECT_EQ(dealListRows({{0, 0, 10, 0, 0}}, 1000, stockHours())[0].price, 1000);
}

TEST(DealTables, EqualPricesAddUpInOnePriceLevel) {
  // Volumes are cumulative, and the first deal of each batch contributes nothing. 300 - 100 = 200
  // goes to 1010, 350 - 300 = 50 and then 360 - 350 = 10 at the carried 1000 make 60, and 400 -
  // 360 = 40 goes to 990. Levels come out highest price first.
  PriceLevelTable t;
  t.add({{0, 1000, 100, 0, 0}, {1, 1010, 300, 0, 0}, {2, 1000, 350, 0, 0}, {3, 0, 360, 0, 0}, {4, 990, 400, 0, 0}});
  ASSERT_EQ(t.levels().size(), 3u);
  EXPECT_EQ(t.levels()[0].price, 1010);
  EXPECT_EQ(t.levels()[0].volume, 200);
  EXPECT_EQ(t.levels()[1].price, 1000);
  EXPECT_EQ(t.levels()[1].volume, 60);  // 50, then 10 at the carried price
  EXPECT_EQ(t.levels()[2].price, 990);
  // The second batch adds only 30 - 10 = 20 to the 1000 level, so it goes from 60 to 80.
  t.add({{0, 1000, 10, 0, 0}, {1, 1000, 30, 0, 0}});
  EXPECT_EQ(t.levels()[1].volume, 80);  // every answer adds
}

TEST(DealTables, FiveMinuteModeKeepsEveryFifthAndTheLastMinute) {
  std::vector<MinuteDeal> minutes;
  // Minute i has price 1000 + i, except for a zero price at minute 3, with cumulative volume (i +
  // 1) * 1000 and cumulative amount (i + 1) * 50.
  for (int i = 0; i < 7; ++i) minutes.push_back({i == 3 ? 0 : 1000 + i, (i + 1) * 1000, (i + 1) * 50, 3, 2});
  const auto five = minuteTableRows(minutes, 1000, true, 2);
  ASSERT_EQ(five.size(), 3u);
  EXPECT_EQ(five[0].minute, 0);
  EXPECT_EQ(five[1].minute, 5);
  EXPECT_EQ(five[2].minute, 6);
  // Minute 5 against minute 0 gives 6000 - 1000 = 5000 shares, or 50 lots of 100, and 300 - 50 =
  // 250 of amount.
  EXPECT_EQ(five[1].lots, 50);  // 6000 - 1000 shares since the row before, in lots
  EXPECT_EQ(five[1].amount, 250);
  const auto all = minuteTableRows(minutes, 1000, false, 2);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[3].price, 1002);  // carried
  // Minute 2 is priced 1002 against a close of 1000, which is 0.20 % and reads as 20 in hundredths
  // of a percent.
  EXPECT_EQ(all[2].changeRatio, 20);  // 0.20 %
}

// Copies the structs byte for byte into the form of an answer payload; the copy is skipped when
// the vector is empty, since data() may then be null.
std::string dealBytes(const std::vector<FuturesDeal>& deals) {
  std::string out(deals.size() * sizeof(FuturesDeal), '\0');
  if (!deals.empty()) std::memcpy(out.data(), deals.data(), out.size());
  return out;
}

TEST(DealPanel, AnswerDealsOfTheDayThenPushesUpToFortyRows) {
  const int32_t now = 1'797'000'000;
  CodeRef ref;
  ref.key = CodeKey::make('1', "m00601");
  CDrawDealPanel panel(CSysControl::instance(), ref, CDrawDealPanel::kModeOpenInterest);
  std::vector<FuturesDeal> deals;
  // The fields are side, an unused 0, price, volume, time and open-interest change.
  deals.push_back({'+', 0, 3000, 4, now - 86400, 2});  // yesterday: skipped
  deals.push_back({'-', 0, 0, 4, now - 60, 2});        // no price: skipped
  for (int i = 0; i < 9; ++i) deals.push_back({'+', 0, 3000 + i, 6, now - 50 + i, 2});
  // Only the first eleven deals, indices 0 to 10, are read, so this twelfth one never appears.
  deals.push_back({'-', 0, 2990, 6, now - 100, -6});    // a twelfth: beyond the eleven looked at
  const KLineRequest r = makeFuturesKLineRequest(0x8913, 2, 10, '1', 3, 0, 0);
  const std::string packet = buildKLineAnswer(r, nullptr, 0, false, std::make_pair(10, 0), dealBytes(deals));
  const auto answer = parseKLineAnswer(packet);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(panel.onChartAnswer(*answer, now));
  ASSERT_EQ(panel.rows().size(), 9u);
  EXPECT_EQ(panel.cells(panel.rows()[0])[4].text, "多开");
  EXPECT_EQ(panel.columns().size(), 5u);
  panel.toggleOpenClose();
  EXPECT_EQ(panel.columns(), (std::vector<std::string>{"时间", "价", "量", "仓", "开", "平"}));
  // With the open and close columns on, column 4 shows the opened lots: openedOf(6, 2) = 4.
  EXPECT_EQ(panel.cells(panel.rows()[0])[4].text, "4");
  for (uint16_t g = 1; g <= 45; ++g) {
    QhQuoteRecord q;
    // The low 16 bits of the first word carry the quote generation, and a repeat of the same
    // generation is refused.
    q.w[0] = static_cast<int32_t>((0x21u << 16) | g);
    q.w[QuoteWord::kTime] = now + g;
    q.w[QuoteWord::kLast] = 3100;
    q.w[QuoteWord::kLastVolume] = 2;
    q.w[QuoteWord::kOpenInterestChange] = -2;
    ASSERT_TRUE(panel.onQuote(QuoteRecordView(&q)));
    EXPECT_FALSE(panel.onQuote(QuoteRecordView(&q)));  // the same generation again
  }
  ASSERT_EQ(panel.rows().size(), CDrawDealPanel::kMaxRows);
  EXPECT_EQ(panel.rows().back().time, now + 45);
  // The 9 answer rows and 45 pushes make 54, so the oldest 14 are dropped to stay at 40: all 9
  // answer rows and pushes 1 to 5, which leaves now + 6 at the front.
  EXPECT_EQ(panel.rows().front().time, now + 6);
  panel.toggleOpenClose();
  EXPECT_EQ(panel.cells(panel.rows().back())[4].text, "双平");
}

TEST(DealPanel, SecuritiesRowsCountFromTheFirstCumulativeVolume) {
  CodeRef ref;
  ref.key = CodeKey::make(0x11, "600000");
  CDrawDealPanel panel(CSysControl::instance(), ref, 0);
  panel.setHours(stockHours());
  panel.setPrices(100, 2);
  // Cumulative volumes of 1000, 1500, 1500 and 2100. The first only sets the baseline and the
  // repeat of 1500 adds nothing, so the rows are 500 at offset 6 and 600 at offset 8.
  const std::vector<TickDeal> deals = {{5, 1000, 1000, 0, 0}, {6, 1001, 1500, 0, 0}, {7, 1002, 1500, 0, 0},
                                       {static_cast<uint16_t>(8 | kDealAtBid), 1003, 2100, 0, 0}};
  std::string bytes(deals.size() * sizeof(TickDeal), '\0');
  std::memcpy(bytes.data(), deals.data(), bytes.size());
  const KLineRequest r = makeSecuritiesKLineRequest(0x0913, 2, 10, 0x11, "600000", 0);
  const std::string packet = buildKLineAnswer(r, nullptr, 0, false, std::make_pair(10, 0), bytes);
  const auto answer = parseKLineAnswer(packet);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(panel.onChartAnswer(*answer, 0));
  ASSERT_EQ(panel.rows().size(), 2u);
  const auto cells = panel.cells(panel.rows()[1]);
  // Offset 8 after the 570 open is 578, or 09:38. The price 1003 reads as 10.03 with two decimals,
  // and the at-bid flag makes the volume's sign -1.
  EXPECT_EQ(cells[0].text, "09:38");
  EXPECT_EQ(cells[1].text, "10.03");
  EXPECT_EQ(cells[2].text, "6");  // 600 shares in lots
  EXPECT_EQ(cells[2].sign, -1);
  // A later answer without the deal bits leaves the rows.
  const std::string later =
      buildKLineAnswer(makeSecuritiesKLineRequest(0x0910, 4, 10, 0x11, "600000", 0), nullptr, 0, false, std::nullopt);
  const auto more = parseKLineAnswer(later);
  ASSERT_TRUE(more);
  // An answer without the deal bytes is refused, and the rows already shown stay as they are.
  EXPECT_FALSE(panel.onChartAnswer(*more, 0));
  EXPECT_EQ(panel.rows().size(), 2u);
}

}  // namespace
}  // namespace qz
