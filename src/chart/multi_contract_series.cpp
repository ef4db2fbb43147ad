#include "chart/multi_contract_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/china_time.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;

int64_t spanOf(KLinePeriod period, int customMinutes) {
  switch (period) {
    case KLinePeriod::Week: return 7 * kDay;
    case KLinePeriod::Month: return 31 * kDay;
    case KLinePeriod::Day:
    case KLinePeriod::CustomDays: return kDay;
    default: break;
  }
  const int s = barLengthSeconds(period, customMinutes);
  return s > 0 ? s : 60;
}

// Monday-based week number of a China local date (1970-01-01 was a Thursday).
int64_t weekIndex(int64_t t) { return (chinaDayIndex(t) + 3) / 7; }

std::optional<int32_t> narrow(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> narrow(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  v = std::trunc(v);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

int32_t divisorOf(const MultiContractLeg& leg) { return leg.priceDivisor > 0 ? leg.priceDivisor : 1; }

// A stand-in for a leg that has not traded yet in the newer leg's bar.
KLineBar copyOfClose(const KLineBar& b, int32_t time) {
  KLineBar c = b;
  c.time = time;
  c.open = c.high = c.low = b.close;
  c.volume = 0;
  return c;
}

// A bar the pairing passes over: no time, earlier than the bar before it, or not older than the
// bar the walk took last.
bool outOfOrder(const std::vector<KLineBar>& v, int i, int64_t newerTaken) {
  const int32_t t = v[static_cast<size_t>(i)].time;
  return t <= 0 || t >= newerTaken || (i > 0 && t < v[static_cast<size_t>(i - 1)].time);
}

}  // namespace

bool sameMultiContractBar(int64_t a, int64_t b, KLinePeriod period, int customMinutes) {
  const int64_t span = spanOf(period, customMinutes);
  if (std::llabs(a - b) > span) return false;
  const ChinaDateTime ta = toChinaTime(a), tb = toChinaTime(b);
  switch (period) {
    case KLinePeriod::Minute1: return ta.minute == tb.minute;
    case KLinePeriod::Day:
    case KLinePeriod::CustomDays: return ta.day == tb.day && ta.month == tb.month;
    // Two bars of one week lie in the same Monday-based week.
    case KLinePeriod::Week: return weekIndex(a) == weekIndex(b);
    case KLinePeriod::Month: return ta.month == tb.month;
    default: break;
  }
  // Other minute periods: the same multiple of the span (China's offset is whole hours).
  const int64_t shift = kChinaUtcOffsetSeconds;
  auto slot = [&](int64_t t) {
    const int64_t v = t + shift;
    return v >= 0 ? v / span : (v - span + 1) / span;
  };
  return slot(a) == slot(b);
}

void MultiContractSeries::setLegs(const MultiContractLeg& a, const MultiContractLeg& b) {
  m_a = a;
  m_b = b;
  m_ratioDivisor = 0;
  m_ratioDecimals = 0;
  setMode(m_mode, m_weight, m_constant);
}

void MultiContractSeries::setPeriod(KLinePeriod period, int customMinutes) {
  m_period = period;
  m_customMinutes = customMinutes;
  clear();
}

void MultiContractSeries::clear() {
  m_c.clear();
  m_alignedA.clear();
  m_alignedB.clear();
}

void MultiContractSeries::setMode(MultiContractMode mode, float weight, float constant) {
  m_mode = mode;
  m_weight = weight;
  m_constant = constant;
  const int32_t da = divisorOf(m_a), db = divisorOf(m_b);
  if (mode == MultiContractMode::Ratio) {
    if (m_ratioDivisor == 0) chooseRatioDivisor(m_a.previousClose, m_b.previousClose);
    return;
  }
  // The spread is shown in the finer of the two legs' units.
  m_spreadDivisor = std::max(da, db);
  m_spreadDecimals = std::max(m_a.decimals, m_b.decimals);
  m_kA = static_cast<double>(m_spreadDivisor) / da * static_cast<double>(weight);
  m_kB = static_cast<double>(m_spreadDivisor) / db;
  m_cPrime = static_cast<int64_t>(std::trunc(static_cast<double>(m_spreadDivisor) * static_cast<double>(constant)));
}

bool MultiContractSeries::chooseRatioDivisor(int32_t closeA, int32_t closeB) {
  if (closeA == 0 || closeB == 0) return false;
  // x = A x k / B with k = B's divisor / A's divisor: the ratio in plain units.
  const double x = static_cast<double>(closeA) * divisorOf(m_b) / (static_cast<double>(divisorOf(m_a)) * closeB);
  const double ax = std::fabs(x);
  if (ax > 10000) {
    m_ratioDivisor = 1;
    m_ratioDecimals = 0;
  } else if (ax > 100) {
    m_ratioDivisor = 10;
    m_ratioDecimals = 1;
  } else if (ax > 10) {
    m_ratioDivisor = 100;
    m_ratioDecimals = 2;
  } else {
    m_ratioDivisor = 10000;
    m_ratioDecimals = 4;
  }
  return true;
}

int64_t MultiContractSeries::ratioValue(int32_t a, int32_t b) const {
  // a x D_C x k / b with k = divB / divA, exactly in 64 bits (|a| < 2^31, D_C and the divisors
  // at most 10^4 each): numerator below 2^58.
  const int64_t num = static_cast<int64_t>(a) * m_ratioDivisor * divisorOf(m_b);
  const int64_t den = static_cast<int64_t>(b) * divisorOf(m_a);
  return num / den;  // truncates toward zero
}

double MultiContractSeries::spreadValue(int32_t a, int32_t b) const {
  return static_cast<double>(a) * m_kA - static_cast<double>(b) * m_kB + static_cast<double>(m_cPrime);
}

std::optional<KLineBar> MultiContractSeries::combine(const KLineBar& a, const KLineBar& b) const {
  KLineBar c;
  c.time = a.time;
  if (m_mode == MultiContractMode::Ratio) {
    // A B price of 0 (a leg without a trade) gives no ratio rather than a division by zero.
    if (m_ratioDivisor == 0 || b.open == 0 || b.high == 0 || b.low == 0 || b.close == 0) return std::nullopt;
    const auto o = narrow(ratioValue(a.open, b.open));
    const auto h = narrow(ratioValue(a.high, b.low));
    const auto l = narrow(ratioValue(a.low, b.high));
    const auto cl = narrow(ratioValue(a.close, b.close));
    if (!o || !h || !l || !cl) return std::nullopt;
    c.open = *o;
    c.high = *h;
    c.low = *l;
    c.close = *cl;
  } else {
    const auto o = narrow(spreadValue(a.open, b.open));
    const auto h = narrow(spreadValue(a.high, b.low));
    const auto l = narrow(spreadValue(a.low, b.high));
    const auto cl = narrow(spreadValue(a.close, b.close));
    if (!o || !h || !l || !cl) return std::nullopt;
    c.open = *o;
    c.high = *h;
    c.low = *l;
    c.close = *cl;
  }
  // With a negative B weight (or prices below zero) high and low may come out swapped.
  if (c.high < c.low) {
    const int32_t high = c.low;
    c.low = c.high;
    c.high = high;
  }
  return c;
}

int MultiContractSeries::rebuild(const std::vector<KLineBar>& a, const std::vector<KLineBar>& b) {
  struct Pair {
    KLineBar a, b;
    int32_t time;
    int32_t posA, posB;
  };
  std::vector<Pair> pairs;  // newest first
  const int nA = static_cast<int>(a.size()), nB = static_cast<int>(b.size());
  auto newestValid = [](const std::vector<KLineBar>& v) {
    for (int i = static_cast<int>(v.size()); i-- > 0;)
      if (v[static_cast<size_t>(i)].time > 0) return i;
    return -1;
  };
  int i = newestValid(a), j = newestValid(b);
  if (i < 0 || j < 0) {
    clear();
    return 0;
  }
  // The faster leg's bars after the slower leg's newest bar pair with a copy of that bar.
  const KLineBar lastA = a[static_cast<size_t>(i)], lastB = b[static_cast<size_t>(j)];
  if (!sameMultiContractBar(lastA.time, lastB.time, m_period, m_customMinutes)) {
    if (lastA.time > lastB.time) {
      while (i >= 0 && a[static_cast<size_t>(i)].time > lastB.time &&
             !sameMultiContractBar(a[static_cast<size_t>(i)].time, lastB.time, m_period, m_customMinutes)) {
        const KLineBar& x = a[static_cast<size_t>(i)];
        if (x.time > 0) pairs.push_back({x, copyOfClose(lastB, x.time), x.time, nA - 1 - i, nB - 1 - j});
        --i;
      }
    } else {
      while (j >= 0 && b[static_cast<size_t>(j)].time > lastA.time &&
             !sameMultiContractBar(b[static_cast<size_t>(j)].time, lastA.time, m_period, m_customMinutes)) {
        const KLineBar& y = b[static_cast<size_t>(j)];
        if (y.time > 0) pairs.push_back({copyOfClose(lastA, y.time), y, y.time, nA - 1 - i, nB - 1 - j});
        --j;
      }
    }
  }
  int64_t prevA = std::numeric_limits<int64_t>::max(), prevB = std::numeric_limits<int64_t>::max();
  while (i >= 0 && j >= 0) {
    const KLineBar& x = a[static_cast<size_t>(i)];
    if (outOfOrder(a, i, prevA)) {
      --i;
      continue;
    }
    const KLineBar& y = b[static_cast<size_t>(j)];
    if (outOfOrder(b, j, prevB)) {
      --j;
      continue;
    }
    if (sameMultiContractBar(x.time, y.time, m_period, m_customMinutes)) {
      pairs.push_back({x, y, x.time, nA - 1 - i, nB - 1 - j});
      prevA = x.time;
      prevB = y.time;
      --i;
      --j;
    } else if (y.time > x.time) {
      prevB = y.time;  // B's bar has no partner in A
      --j;
    } else {
      prevA = x.time;  // A's bar has no partner in B
      --i;
    }
  }

  if (m_mode == MultiContractMode::Ratio && m_ratioDivisor == 0) {
    // No previous close to choose by: the first pair with closes does.
    for (const Pair& p : pairs)
      if (chooseRatioDivisor(p.a.close, p.b.close)) break;
  }

  std::vector<KLineBar> c, alignedA, alignedB;
  c.reserve(pairs.size());
  alignedA.reserve(pairs.size());
  alignedB.reserve(pairs.size());
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    auto bar = combine(it->a, it->b);
    if (!bar) continue;
    bar->time = it->time;
    bar->volume = it->posA;
    bar->extra = it->posB;
    c.push_back(*bar);
    alignedA.push_back(it->a);
    alignedB.push_back(it->b);
  }
  // The first bar whose prices or time changed (the positions move with every new leg bar).
  size_t first = 0;
  const size_t common = std::min(c.size(), m_c.size());
  auto samePrices = [](const KLineBar& x, const KLineBar& y) {
    return x.time == y.time && x.open == y.open && x.high == y.high && x.low == y.low && x.close == y.close;
  };
  while (first < common && samePrices(c[first], m_c[first]) && alignedA[first] == m_alignedA[first] &&
         alignedB[first] == m_alignedB[first])
    ++first;
  m_c = std::move(c);
  m_alignedA = std::move(alignedA);
  m_alignedB = std::move(alignedB);
  return static_cast<int>(first);
}

}  // namespace qz
