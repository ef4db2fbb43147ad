/*
 * Rebuilds the series from an answer or extends it by a push, turning the day's cumulative volume
 * into per-minute volumes by subtracting the last cumulative seen. takePush relies on takeAnswer
 * having run, so that m_lastCumulative and the filled minutes continue from the answer.
 */
#include "views/index_minute_series.h"

#include <algorithm>

namespace qz {

void IndexMinuteSeries::takeAnswer(const TwoIndexAnswer& answer, int32_t previousClose) {
  const size_t n = std::min<size_t>(answer.minutes.count, kSlots);
  m_prices.assign(n, 0);
  m_volumes.assign(n, 0);
  m_lastCumulative = 0;
  for (size_t i = 0; i < n; ++i) {
    const TwoIndexMinute m = answer.minute(i);
    const auto cumulative = static_cast<int32_t>(m.cumulativeVolume);
    if (cumulative != 0) {
      m_volumes[i] = cumulative - m_lastCumulative;
      m_lastCumulative = cumulative;
    }
    const auto price = static_cast<int32_t>(m.price);
    // A minute with neither price nor volume repeats the price before it. For example, with a
    // close of 1490, minutes (0,0), (1500,v), (0,0) give 1490, 1500, 1500. A cumulative of 0
    // leaves that minute's volume at 0.
    if (price == 0 && m_volumes[i] == 0) m_prices[i] = i == 0 ? previousClose : m_prices[i - 1];
    else m_prices[i] = price;
  }
  m_hasAnswer = true;
}

bool IndexMinuteSeries::takePush(int minute, int32_t price, int32_t cumulativeVolume) {
  // The minute comes from the server: one outside the day would index past the series.
  if (!m_hasAnswer || minute < 0 || minute >= kSlots) return false;
  const auto m = static_cast<size_t>(minute);
  if (m < m_prices.size()) {
    m_prices[m] = price;
    m_volumes[m] += cumulativeVolume - m_lastCumulative;
  } else {
    const int32_t before = m_prices.empty() ? price : m_prices.back();
    m_prices.resize(m + 1, before);
    m_volumes.resize(m + 1, 0);
    m_prices[m] = price;
    m_volumes[m] = cumulativeVolume - m_lastCumulative;
  }
  m_lastCumulative = cumulativeVolume;
  return true;
}

}  // namespace qz
