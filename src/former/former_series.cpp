/*
 * Computes the functions defined over a whole series (parabolic stop, zigzag with its turning
 * points, WINNER and COST chip figures) and the value of one leaf at one bar. Bar prices and
 * volumes are stored scaled, so each routine divides by priceScale or volumeScale before comparing
 * or returning. formerZig records peaks and troughs in `mark`, which formerTurningPoint then scans
 * backward. formerLeaf reads bars or quotes of the chosen leg and hands time fields to
 * formerBarInfo.
 */
#include "former/former_series.h"

#include "former/former_program.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"

#include <algorithm>
#include <cmath>

namespace qz {

std::vector<double> formerSar(const FormerBars& bars, size_t count, double step, int n, double maxAcc) {
  std::vector<double> out(count, kInvalid);
  // Fewer than N bars cannot seed the stop, so the whole result stays invalid; n < 1 would make
  // `first` wrap around.
  if (n < 1 || count < static_cast<size_t>(n)) return out;
  const double div = bars.priceScale();
  const auto hi = [&](size_t i) { return static_cast<double>(bars.high[i]); };
  const auto lo = [&](size_t i) { return static_cast<double>(bars.low[i]); };
  const size_t first = static_cast<size_t>(n) - 1;
  // Seed extremes: highest high and lowest low over bars 0..N-1.
  double hh = hi(0), ll = lo(0);
  for (size_t i = 1; i <= first; ++i) {
    hh = std::max(hh, hi(i));
    ll = std::min(ll, lo(i));
  }
  // The trend starts rising unless the last seed bar sits nearer the range top. Example: ll 10, hh
  // 20, lo(first) 15, hi(first) 19 gives 5 < 1 false, so rising.
  bool rising = !((lo(first) - ll) < (hh - hi(first)));
  double stop = rising ? ll : hh;
  double acc = 0;
  bool reverse = false;
  double reverseStop = 0;
  out[first] = stop;
  for (size_t i = first + 1; i < count; ++i) {
    if (reverse) {
      // The bar after a reversal starts at the old trend's extreme with a fresh acceleration.
      stop = reverseStop;
      acc = 0;
      hh = hi(i);
      ll = lo(i);
      reverse = false;
      out[i] = stop;
      continue;
    }
    const bool newExtreme = rising ? hi(i) > hh : lo(i) < ll;
    // Acceleration restarts at `step` after seeding or a reversal and grows only on a new extreme
    // while below maxAcc; with step 0.02 and max 0.2 it climbs 0.02, 0.04 … 0.20 and stops.
    if (acc == 0)
      acc = step;
    else if (acc < maxAcc && newExtreme)
      acc += step;
    // Extremes are updated only after newExtreme was tested, so that test compares against the
    // previous extreme.
    hh = std::max(hh, hi(i));
    ll = std::min(ll, lo(i));
    if (rising) {
      stop = stop + (hh - stop) * acc;
      // A stop that crosses either of the last two lows flips the trend; the next bar then starts
      // from the old high via reverseStop.
      if (stop > lo(i) || stop > lo(i - 1)) {
        stop = std::min(lo(i), lo(i - 1));
        reverse = true;
        reverseStop = hh;
        rising = false;
      }
    } else {
      stop = stop + (ll - stop) * acc;
      if (stop < hi(i) || stop < hi(i - 1)) {
        stop = std::max(hi(i), hi(i - 1));
        reverse = true;
        reverseStop = ll;
        rising = true;
      }
    }
    out[i] = stop;
  }
  // Converts from the scaled price and marks non-positive stops invalid; bars before `first` are
  // already invalid.
  for (size_t i = first; i < count; ++i) out[i] = out[i] > 0 ? out[i] / div : kInvalid;
  return out;
}

FormerZigzag formerZig(const std::vector<double>& x, double percent) {
  FormerZigzag z;
  const size_t n = x.size();
  z.line.assign(n, kInvalid);
  z.mark.assign(n, 0);
  if (n == 0) return z;
  double t = percent * 0.01;
  // A threshold of 1 would make the backward pass divide by 1 - t = 0.
  if (t == 0 || t == 1) t = 0.5;
  const size_t imax = static_cast<size_t>(std::max_element(x.begin(), x.end()) - x.begin());
  const size_t imin = static_cast<size_t>(std::min_element(x.begin(), x.end()) - x.begin());
  // Both passes start from whichever of the global maximum and minimum comes first; a peak when
  // the maximum is not later.
  const size_t start = std::min(imax, imin);
  const bool startPeak = imax <= imin;
  std::vector<std::pair<size_t, bool>> points;  // (bar, is peak)

  // Backward from the start: the extreme moves while the series keeps going its way; a reversal
  // by the threshold (seen from the earlier side, hence the division) fixes the other kind.
  std::vector<std::pair<size_t, bool>> back;
  {
    size_t e = start;
    bool peak = startPeak;
    for (size_t k = start; k-- > 0;) {
      if (peak ? x[k] > x[e] : x[k] < x[e]) {
        if (e != start) e = k;
        continue;
      }
      // Seen from the earlier bar, a rise of t up to x[e] confirms a turn: with t 0.1 and a peak
      // at 110, a bar at or below 100 becomes a trough.
      if (peak ? x[k] <= x[e] / (1 + t) : x[k] >= x[e] / (1 - t)) {
        // The start bar itself is not pushed here; the forward pass adds it.
        if (e != start) back.emplace_back(e, peak);
        e = k;
        peak = !peak;
      }
    }
    if (e != start) back.emplace_back(e, peak);
  }
  // Backward points were found latest first, so they are reversed into ascending bar order before
  // the forward pass appends.
  points.assign(back.rbegin(), back.rend());
  {
    size_t e = start;
    bool peak = startPeak;
    for (size_t k = start + 1; k < n; ++k) {
      if (peak ? x[k] > x[e] : x[k] < x[e]) {
        e = k;
        continue;
      }
      // With t 0.1 and a peak at 100, a later bar at or below 90 confirms that peak.
      if (peak ? x[k] <= x[e] * (1 - t) : x[k] >= x[e] * (1 + t)) {
        points.emplace_back(e, peak);
        e = k;
        peak = !peak;
      }
    }
    // The last pending extreme is kept although no reversal confirmed it.
    points.emplace_back(e, peak);
  }
  for (const auto& [bar, peak] : points) z.mark[bar] = peak ? 2 : 1;
  // The line: bar 0, the turning points, the last bar.
  std::vector<size_t> knots;
  if (points.front().first != 0) knots.push_back(0);
  for (const auto& p : points) knots.push_back(p.first);
  // Knots run from bar 0 to the last bar so the line covers every bar.
  if (knots.back() != n - 1) knots.push_back(n - 1);
  z.line[knots[0]] = x[knots[0]];
  for (size_t k = 1; k < knots.size(); ++k) {
    const size_t a = knots[k - 1], b = knots[k];
    // Linear interpolation between knots: a = 2 (x 10) and b = 6 (x 18) give 14 at bar 4.
    for (size_t i = a + 1; i <= b; ++i)
      z.line[i] = x[a] + (x[b] - x[a]) * static_cast<double>(i - a) / static_cast<double>(b - a);
  }
  return z;
}

int formerTurningPoint(const FormerZigzag& zig, size_t a, int m, bool peak) {
  if (m < 1) return -1;
  const uint8_t want = peak ? 2 : 1;
  int seen = 0;
  // Scans from min(a, last bar) down; m = 1 is the latest matching mark.
  for (size_t i = std::min(a + 1, zig.mark.size()); i-- > 0;)
    if (zig.mark[i] == want && ++seen == m) return static_cast<int>(i);
  return -1;
}

double formerWinnerAt(const FormerBars& bars, double capital, double x, size_t t) {
  if (capital <= 0) return 0;
  const double div = bars.priceScale();
  double y = 0;
  for (size_t i = 0; i <= t; ++i) {
    const double h = bars.high[i] / div, l = bars.low[i] / div;
    double f;
    // f is the part of the bar's range at or below x; a flat bar counts half at its own price.
    if (h == l)
      f = x == h ? 0.5 : (x > h ? 1.0 : 0.0);
    else
      f = x <= l ? 0.0 : (x >= h ? 1.0 : (x - l) / (h - l));
    if (i == 0) {
      y = f;
    } else {
      // Each later bar blends its f into y with a weight that grows with its volume relative to
      // capital.
      const double r = bars.volume[i] / bars.volumeScale() * 130.0 / capital;
      y = (1 - r) * y + r * f;
    }
  }
  return y;
}

std::vector<double> formerCost(const FormerBars& bars, size_t count, double capital, const std::vector<double>& percent) {
  std::vector<double> out(count, 0.0);
  if (capital <= 0) return out;
  const double div = bars.priceScale();
  std::vector<double> hist;
  double total = 0, hh = 0, ll = 0;
  for (size_t i = 0; i < count; ++i) {
    const double h = bars.high[i] / div, l = bars.low[i] / div;
    const double vol = bars.volume[i] / bars.volumeScale();
    hh = i == 0 ? h : std::max(hh, h);
    ll = i == 0 ? l : std::min(ll, l);
    // Bins are 0.01 wide until the running high reaches 40, then hh/4010, keeping about 4011 bins.
    const double step = hh * 100 >= 4000 ? hh / 4010 : 0.01;
    const size_t top = static_cast<size_t>(std::max(0.0, hh / step)) + 1;
    if (hist.size() < top) hist.resize(top, 0.0);
    // d decays both the total and, from the second bar on, every bin between the running low and
    // high.
    const double d = 1 - vol * 100 / capital;
    total = vol + total * d;
    const size_t from = static_cast<size_t>(std::max(0.0, ll / step));
    const size_t to = std::min(static_cast<size_t>(std::max(0.0, hh / step)), hist.size() - 1);
    if (i >= 1)
      for (size_t k = from; k <= to; ++k) hist[k] *= d;
    // A flat bar spreads its volume as though its range were 0.01.
    const double range = (h - l) == 0 ? 0.01 : (h - l);
    const double steps = range / step;
    const size_t b0 = static_cast<size_t>(std::max(0.0, l / step));
    const size_t b1 = std::min(static_cast<size_t>(std::max(0.0, h / step)), hist.size() - 1);
    for (size_t k = b0; k <= b1; ++k) hist[k] += vol / steps;
    const double threshold = percent[i] * 0.01;
    // Outside (0, 1) the result stays 0; otherwise it is invalid unless a bin is found.
    if (!(threshold > 0 && threshold < 1)) continue;
    double acc = 0;
    out[i] = kInvalid;
    // The first bin whose running sum exceeds the requested share of total volume gives the price.
    for (size_t k = from; k < hist.size(); ++k) {
      acc += hist[k];
      if (acc > total * threshold) {
        out[i] = static_cast<double>(k) * step;
        break;
      }
    }
  }
  return out;
}

double formerLeaf(const FormerInput& input, const TypedValue& v, size_t bar, FormerDiagnostics& diag) {
  switch (v.kind) {
    case kKindNumber: return v.asNumber();
    case kKindSeries: {
      // A leg of 0 means the input's default leg.
      const int leg = v.leg() == 0 ? input.defaultLeg : v.leg();
      const FormerBars* b = (leg >= 0 && leg <= 5) ? input.legs[static_cast<size_t>(leg)] : nullptr;
      const int code = v.asInt();
      if (b == nullptr || bar >= b->size()) {
        // Legs 4 and 5 without bars answer price codes with the previous close and other codes
        // with 0; other legs report error 90.
        if ((leg == 4 || leg == 5) && code >= 1 && code <= 4) return input.quotes[static_cast<size_t>(leg)].preClose;
        if (leg == 4 || leg == 5) return 0;
        diag.report(kDiagError, 90, "m_pData==NULL!");
        return 0;
      }
      const double p = b->priceScale();
      // On a tick chart every price code reads the close; codes not listed fall through to the
      // ordinary switch.
      if (input.tickChart) {
        switch (code) {
          case 1: case 2: case 3: case 4: case 16: return b->close[bar] / p;
          case 17: return bar < b->buy.size() ? b->buy[bar] / p : 0;
          case 18: return bar < b->sell.size() ? b->sell[bar] / p : 0;
          case 5: case 19: return b->volume[bar] / b->volumeScale();
          default: break;
        }
      }
      switch (code) {
        case 1: return b->open[bar] / p;
        case 2: return b->high[bar] / p;
        case 3: return b->low[bar] / p;
        case 4: return b->close[bar] / p;
        case 5: return b->volume[bar] / b->volumeScale();
        case 6: return bar < b->extra.size() ? b->extra[bar] : 0;
        case 7: return bar < b->extra.size() ? b->extra[bar] * 10000.0 : 0;
        default: return 0;
      }
    }
    case kKindBarInfo: {
      const FormerBars* b = input.main();
      const int code = v.asInt();
      // Code 100 is invalid even when there are no bars.
      if (code == 100) return kInvalid;
      if (b == nullptr || bar >= b->time.size()) return 0;
      return formerBarInfo(code, b->time[bar]);
    }
    case kKindRealField: {
      const int leg = v.leg() == 0 ? input.defaultLeg : v.leg();
      if (leg < 0 || leg > 5) return 0;
      const FormerQuote& q = input.quotes[static_cast<size_t>(leg)];
      switch (v.asInt()) {
        case 3: return q.preClose;
        case 4: return q.open;
        case 5: return q.high;
        case 6: return q.low;
        case 7: return q.last;
        case 8: return q.totalVolume;
        case 9: return q.volume;
        case 10: return q.amount * 10000.0;
        case 12: return q.buy;
        case 13: return q.sell;
        case 14: return q.buyVolume;
        case 15: return q.sellVolume;
        default: return 0;
      }
    }
    case kKindFinance: {
      const int leg = v.leg();
      // Only code 7 on legs 0 to 2 yields a value, the capital figure times 10000.
      return (v.asInt() == 7 && leg >= 0 && leg <= 2) ? input.capital * 10000.0 : 0;
    }
    default:
      diag.report(kDiagError, 132);
      return 0;
  }
}

double formerBarInfo(int code, int64_t unixSeconds) {
  const ChinaDateTime t = toChinaTime(unixSeconds);
  switch (code) {
    // Years from 2000 on give seven digits because 1900 is subtracted first.
    case 1: return (t.year - 1900) * 10000.0 + t.month * 100 + t.day;
    // HHMMSS as a number: 9:30:00 gives 93000.
    case 2: return t.hour * 10000.0 + t.minute * 100 + t.second;
    case 3: return t.year;
    case 4: return t.month;
    case 5: return t.day;
    case 6: return t.hour;
    case 7: return t.minute;
    case 8: return t.weekday + 1;  // 1 Sunday .. 7 Saturday
    case 100: return kInvalid;
    default: return 0;
  }
}

}  // namespace qz
