/*
 * Builds the chart's per-minute series from the 0x0F00 answer in one pass, then answers range
 * queries over the finished points for scaling. fromAnswer turns cumulative volumes into
 * per-minute ones, carries the last nonzero price forward and keeps a running volume-weighted
 * average; highest, lowest and largestVolume only scan the points it produced.
 */
#include "chartview/history_minute_series.h"

#include <algorithm>
#include <cmath>

namespace qz {

HistoryMinuteSeries HistoryMinuteSeries::fromAnswer(const HistoryMinutesAnswer& answer) {
  HistoryMinuteSeries s;
  s.day = answer.day;
  s.previousClose = answer.previousClose;
  s.points.reserve(answer.points.size());
  int64_t lastCumulative = 0;
  int64_t cumulative = 0;
  // Price x volume runs far past 64 bits' comfort only in theory; a double keeps the sum exact
  // enough for rounding to whole price units over one day.
  double turnover = 0;
  int32_t price = answer.previousClose;
  for (const MinutePoint& m : answer.points) {
    Point p;
    p.time = m.time;
    if (m.price != 0) price = m.price;
    p.price = price;
    p.volume = std::max<int64_t>(0, static_cast<int64_t>(m.cumulativeVolume) - lastCumulative);
    lastCumulative = m.cumulativeVolume;
    cumulative += p.volume;
    turnover += static_cast<double>(price) * static_cast<double>(p.volume);
    // Example: a minute at 1000 with volume 3, then one at 1010 with volume 1, gives turnover 4010
    // over 4, so llround turns 1002.5 into 1003. Until any volume arrives the average is the
    // previous close.
    p.average = cumulative > 0 ? static_cast<int32_t>(std::llround(turnover / static_cast<double>(cumulative)))
                               : answer.previousClose;
    s.points.push_back(p);
  }
  return s;
}

int32_t HistoryMinuteSeries::highest() const {
  int32_t v = previousClose;
  bool any = false;
  for (const Point& p : points) {
    const int32_t m = std::max(p.price, p.average);
    // The first point replaces the previous close instead of competing with it, so the close only
    // counts when there are no points.
    v = any ? std::max(v, m) : m;
    any = true;
  }
  return v;
}

int32_t HistoryMinuteSeries::lowest() const {
  int32_t v = previousClose;
  bool any = false;
  for (const Point& p : points) {
    const int32_t m = std::min(p.price, p.average);
    v = any ? std::min(v, m) : m;
    any = true;
  }
  return v;
}

int64_t HistoryMinuteSeries::largestVolume() const {
  int64_t v = 0;
  for (const Point& p : points) v = std::max(v, p.volume);
  return v;
}

}  // namespace qz
