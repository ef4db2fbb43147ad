/*
 * Turns parsed deal and minute answers into table rows, carrying state across the records of one
 * answer. The last non-zero price is carried forward, and volumes arrive as running totals, so
 * each row's volume is its difference from the record before. PriceLevelTable keeps its levels
 * sorted from the highest price down and merges repeated prices. openCloseText and the
 * opened/closed helpers classify a futures deal from its volume and open-interest change.
 */
#include "views/deal_tables.h"

#include <algorithm>

#include "market/securities_table.h"

namespace qz {

// The checks run in order. For example, v=10 and c=10 gives 双开, v=10 and c=-10 gives 双平, and c=0
// gives 换手. When |c| >= v or there is no direction, the result is dashes. Otherwise the direction
// and the sign of c decide: v=10, c=-4, d='-' gives 多平.
std::string_view openCloseText(char d, int64_t v, int64_t c, bool longForm) {
  const auto pick = [longForm](std::string_view s, std::string_view l) { return longForm ? l : s; };
  if (v == c) return pick("双开", "双边开仓");
  if (v + c == 0) return pick("双平", "双边平仓");
  if (c == 0) return "换手";
  if ((c < 0 ? -c : c) >= v || (d != '+' && d != '-')) return pick("----", "--------");
  if (d == '-') return c < 0 ? pick("多平", "多头平仓") : pick("空开", "空头开仓");
  return c < 0 ? pick("空平", "空头平仓") : pick("多开", "多头开仓");
}

// For example, volume 10 and change -4 give opened (10-4)/2 = 3 and closed (10+4)/2 = 7; integer
// division truncates.
int64_t openedOf(int64_t volume, int64_t change) { return std::max<int64_t>(0, (volume + change) / 2); }
int64_t closedOf(int64_t volume, int64_t change) { return std::max<int64_t>(0, (volume - change) / 2); }

int dealClockMinute(const CategoryRecord& hours, uint16_t minute) {
  // The bid/ask flag bits are masked off before the minute is mapped to clock time.
  return clockMinuteOfTradingMinute(hours, minute & kDealMinuteMask);
}

std::vector<DealListRow> dealListRows(const std::vector<TickDeal>& deals, int32_t previousClose,
                                      const CategoryRecord& hours) {
  std::vector<DealListRow> rows;
  rows.reserve(deals.size());
  // Starting at the previous close lets leading zero-price deals show that price.
  int32_t price = previousClose;
  int64_t before = 0;
  for (size_t i = 0; i < deals.size(); ++i) {
    const TickDeal& d = deals[i];
    DealListRow r;
    r.clockMinute = dealClockMinute(hours, d.minute);
    if (d.price != 0) price = d.price;
    r.price = price;
    r.change = d.price != 0 ? price - previousClose : 0;
    r.bid = d.bid;
    r.ask = d.ask;
    // The first record's total counts as its own volume. For example, totals 500, 800, 800 give
    // volumes 500, 300, 0.
    r.volume = i == 0 ? d.cumulative : static_cast<int64_t>(d.cumulative) - before;
    before = d.cumulative;
    // When both bits are set, the bid bit wins.
    r.side = (d.minute & kDealAtBid) ? '-' : (d.minute & kDealAtAsk) ? '+' : ' ';
    rows.push_back(r);
  }
  return rows;
}

void PriceLevelTable::add(const std::vector<TickDeal>& deals) {
  int64_t before = 0;
  int32_t price = 0;
  for (size_t i = 0; i < deals.size(); ++i) {
    const TickDeal& d = deals[i];
    // Unlike the deal list, the first record's total adds nothing here. For example, totals 500
    // and 800 add only 300, at the second record's carried price.
    const int64_t volume = i == 0 ? 0 : static_cast<int64_t>(d.cumulative) - before;
    before = d.cumulative;
    if (d.price != 0) price = d.price;
    // Records before the first non-zero price are skipped and their volume is lost.
    if (price == 0) continue;
    // Highest price first.
    auto at = std::lower_bound(m_levels.begin(), m_levels.end(), price,
                               [](const Level& l, int32_t p) { return l.price > p; });
    if (at != m_levels.end() && at->price == price) at->volume += volume;
    else m_levels.insert(at, Level{price, volume});
  }
}

std::vector<MinuteTableRow> minuteTableRows(const std::vector<MinuteDeal>& minutes, int32_t previousClose,
                                            bool fiveMinutes, int decimals) {
  std::vector<MinuteTableRow> rows;
  int32_t price = previousClose;
  int64_t shownAmount = 0;
  int64_t shownVolume = 0;
  int64_t scale = 1;
  // scale is 10^decimals, with decimals clamped to 0..6.
  for (int i = 0; i < std::clamp(decimals, 0, 6); ++i) scale *= 10;
  const size_t n = minutes.size();
  for (size_t i = 0; i < n; ++i) {
    const MinuteDeal& m = minutes[i];
    if (m.price != 0) price = m.price;
    // In five-minute mode every minute still updates the carried price, but only indexes 0, 5, 10,
    // ... and the last become rows. The amount and lot differences then cover the skipped minutes.
    if (fiveMinutes && i % 5 != 0 && i + 1 != n) continue;
    MinuteTableRow r;
    r.minute = static_cast<int>(i);
    r.price = price;
    r.change = price - previousClose;
    // For example, price 1050, previous close 1000 and 2 decimals give 50 x 100 x 100 / 1000 =
    // 500, shown as 5.00%.
    r.changeRatio = price != 0 && previousClose != 0
                        ? static_cast<int64_t>(price - previousClose) * 100 * scale / previousClose
                        : 0;
    r.rising = m.rising;
    r.falling = m.falling;
    r.cumulativeAmount = m.amount;
    r.amount = m.amount - shownAmount;
    r.cumulativeLots = m.cumulative / 100;
    r.lots = (m.cumulative - shownVolume) / 100;
    shownAmount = m.amount;
    shownVolume = m.cumulative;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace qz
