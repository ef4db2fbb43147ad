#pragma once
// The virtual instrument C of the multi-contract chart: two legs A and B paired bar by bar and
// combined into their ratio (C = A / B) or their spread (C = A x w - B + c).
//
// Pairing walks both legs from their newest bars backwards: a bar with time 0 or out of order is
// passed over; a B bar newer than the A bar is passed over, an A bar newer than the B bar has no
// partner; two bars of the same period bar make one C bar with the A bar's time. When one leg's
// newest bars are later than the other leg's newest bar, they are paired with a copy of that bar
// (all four prices at its close, no volume), so the newest C bars appear before the slower leg
// trades. The C bar's volume field holds the position of its A bar counted from the end of A,
// the extra field that of its B bar; the aligned copies of A and B (one bar per C bar) are what
// the formulas read as the legs.
//
// The series is rebuilt from both legs whenever either changes (a few thousand bars at most), so
// older history, live updates and a mode switch all take the same path.
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/kline_period.h"
#include "quote/kline_packets.h"

namespace qz {

enum class MultiContractMode : uint8_t { Ratio = 0, Spread = 1 };

// The figures of one leg the combination needs.
struct MultiContractLeg {
  int32_t priceDivisor = 1;  // scaled price / divisor = price (0 is taken as 1)
  int decimals = 0;
  int32_t previousClose = 0;
};

// Whether two bar times fall into the same bar of `period` (custom minutes for period 4).
bool sameMultiContractBar(int64_t a, int64_t b, KLinePeriod period, int customMinutes = 0);

class MultiContractSeries {
 public:
  // New legs: the ratio divisor is chosen again.
  void setLegs(const MultiContractLeg& a, const MultiContractLeg& b);
  void setPeriod(KLinePeriod period, int customMinutes = 0);
  // The mode and the spread's weight w and constant c; the coefficients follow (creation, F5).
  void setMode(MultiContractMode mode, float weight, float constant);

  // Pairs the legs (oldest first) again. Returns the first C bar that differs from before (the
  // size when nothing changed).
  int rebuild(const std::vector<KLineBar>& a, const std::vector<KLineBar>& b);
  void clear();

  // One C bar from a pair; nullopt when the pair gives no value (a ratio over a B price of 0,
  // no ratio divisor yet, or a result outside 32 bits).
  std::optional<KLineBar> combine(const KLineBar& a, const KLineBar& b) const;

  MultiContractMode mode() const { return m_mode; }
  const std::vector<KLineBar>& bars() const { return m_c; }
  const std::vector<KLineBar>& alignedA() const { return m_alignedA; }
  const std::vector<KLineBar>& alignedB() const { return m_alignedB; }
  // The C series' divisor and decimals (ratio: 0 while still unchosen).
  int32_t priceDivisor() const { return m_mode == MultiContractMode::Ratio ? m_ratioDivisor : m_spreadDivisor; }
  int decimals() const { return m_mode == MultiContractMode::Ratio ? m_ratioDecimals : m_spreadDecimals; }
  // Spread coefficients: C = A x kA - B x kB + c'.
  double kA() const { return m_kA; }
  double kB() const { return m_kB; }
  int64_t constant() const { return m_cPrime; }

 private:
  // The ratio's divisor from a pair of closes; false when a close is 0.
  bool chooseRatioDivisor(int32_t closeA, int32_t closeB);
  int64_t ratioValue(int32_t a, int32_t b) const;
  double spreadValue(int32_t a, int32_t b) const;

  MultiContractLeg m_a, m_b;
  KLinePeriod m_period = KLinePeriod::Day;
  int m_customMinutes = 0;
  MultiContractMode m_mode = MultiContractMode::Ratio;
  float m_weight = 1, m_constant = 0;
  int32_t m_ratioDivisor = 0;  // 0: not chosen yet
  int m_ratioDecimals = 0;
  int32_t m_spreadDivisor = 1;
  int m_spreadDecimals = 0;
  double m_kA = 1, m_kB = 1;
  int64_t m_cPrime = 0;
  std::vector<KLineBar> m_c, m_alignedA, m_alignedB;
};

}  // namespace qz
