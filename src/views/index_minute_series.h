#pragma once
// The day of one index minute by minute, as the two-index page keeps it: the price and the volume
// of each trading minute, how many minutes are filled and the last cumulative volume counted. An
// answer (0x0D00) replaces it; a push extends it to the push's minute, the minutes it skipped
// repeating the price before them with no volume.
#include <cstdint>
#include <vector>

#include "quote/packets.h"

namespace qz {

class IndexMinuteSeries {
 public:
  // One slot per trading minute of the securities day and one for the close: a minute index
  // from the server at or beyond it is not stored.
  static constexpr int kSlots = 241;

  // The answer's minutes (at most kSlots); the previous close fills a first minute without price
  // and volume.
  void takeAnswer(const TwoIndexAnswer& answer, int32_t previousClose);
  // A pushed trade at trading minute `minute`: the price and the day's cumulative volume. False
  // (nothing changed) before an answer or for a minute outside the day.
  bool takePush(int minute, int32_t price, int32_t cumulativeVolume);

  bool hasAnswer() const { return m_hasAnswer; }
  int filled() const { return static_cast<int>(m_prices.size()); }
  const std::vector<int32_t>& prices() const { return m_prices; }
  const std::vector<int32_t>& volumes() const { return m_volumes; }
  int32_t lastCumulative() const { return m_lastCumulative; }

 private:
  bool m_hasAnswer = false;
  std::vector<int32_t> m_prices;
  std::vector<int32_t> m_volumes;
  int32_t m_lastCumulative = 0;
};

}  // namespace qz
