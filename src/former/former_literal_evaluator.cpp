/*
 * Computes a built program one bar at a time by walking its tree directly. calculate fills each
 * output's buffer from the first changed bar, evaluating the statement's root at every bar.
 * Operators recurse into their operands, statement references read a constant, a buffer or the
 * re-evaluated tree, and calls dispatch on the function id. Recursive functions keep per-call
 * value caches that are continued from the first bar not yet final. Whole-series functions (SAR,
 * COST, the ZIG family) are computed once per calculation over all bars up to `last`. prepare must
 * run before calculate.
 */
#include "former/former_literal_evaluator.h"

#include "platform/diag_log.h"

#include <algorithm>
#include <cmath>

namespace qz {

using namespace former_fn;

// One cache slot per call of the program; a failed build leaves the old buffers and caches as they
// were.
bool FormerLiteralEvaluator::prepare(const FormerCode& code, const std::array<float, 6>& params) {
  if (!m_program.build(code, params, m_diag)) return false;
  m_buffers.assign(m_program.outputs.size(), {});
  m_caches.assign(static_cast<size_t>(m_program.callCount), Cache{});
  return true;
}

// The input is kept by pointer and `last` is kept too, because calls read them deep in the
// recursion (SAR and BACKSET use m_last).
size_t FormerLiteralEvaluator::calculate(const FormerInput& input, size_t end, size_t last) {
  m_input = &input;
  m_last = last;
  // The start can move earlier than the requested end, so bars from there on are recomputed.
  end = m_program.firstChangedBar(end);
  // Capping `final` makes recursive calls recompute from the changed bar. Clearing `whole` makes
  // whole-series calls rerun, because they depend on the new last bar.
  for (Cache& c : m_caches) {
    c.final = std::min(c.final, end);
    c.whole = false;
  }
  for (const FormerOutputDescriptor& d : m_program.outputs) {
    const FormerProgramStatement& st = m_program.statements[static_cast<size_t>(d.statement)];
    std::vector<float>& buf = m_buffers[static_cast<size_t>(st.buffer)];
    // Earlier bars keep their values and new bars start invalid; drawing statements get only this
    // resize.
    buf.resize(last, kFormerInvalid);
    if (st.drawFunction != 0) continue;
    const bool boolean = (d.kind & kOutBoolean) != 0;
    for (size_t i = end; i < last; ++i) {
      // Example: warmUp 5 leaves bars 0..3 without a value (0 for a boolean output), and bar 4 is
      // the first evaluated.
      if (i + 1 < static_cast<size_t>(st.warmUp)) {
        buf[i] = boolean ? 0.0f : kFormerInvalid;
        continue;
      }
      const double v = evaluate(st.root, i);
      // Only exactly 1.0 counts as true, so an invalid value becomes 0.
      buf[i] = boolean ? (v == 1.0 ? 1.0f : 0.0f) : static_cast<float>(v);
    }
  }
  return last;
}

// A statement with a buffer is read from it at bar a; otherwise its whole tree is evaluated again
// at that bar.
double FormerLiteralEvaluator::statementValue(int s, size_t a) {
  const FormerProgramStatement& st = m_program.statements[static_cast<size_t>(s)];
  if (st.constant) return st.constantValue;
  if (st.buffer >= 0) return m_buffers[static_cast<size_t>(st.buffer)][a];
  return evaluate(st.root, a);
}

double FormerLiteralEvaluator::evaluate(int node, size_t a) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
  switch (n.kind) {
    case kKindNeg: return formerNegate(evaluate(n.left, a));
    case kKindNot: return evaluate(n.left, a) == 0 ? 1.0 : 0.0;
    // The low three bits modulo 6 pick one of six parameters, so 6 and 7 read parameters 0 and 1.
    case kKindParam: return m_program.params[static_cast<size_t>(n.value.asInt() & 7) % 6];
    case kKindStatementRef: return statementValue(n.value.asInt(), a);
    case kKindCall: return call(node, a);
    default: break;
  }
  // Kinds below 1000 are binary operators. An invalid left operand returns invalid without
  // evaluating the right one at this bar.
  if (n.kind < 1000) {
    const double l = evaluate(n.left, a);
    if (l == kInvalid) return kInvalid;
    const double r = evaluate(n.right, a);
    return formerBinary(n.kind, l, r);
  }
  return formerLeaf(*m_input, n.value, a, m_diag);
}

double FormerLiteralEvaluator::argument(int callNode, size_t k, size_t a) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(callNode)];
  // A missing argument reports an error and reads as 0.
  if (k >= n.args.size()) {
    m_diag.report(kDiagError, 133);
    return 0;
  }
  const TypedValue& v = n.args[k];
  if (v.kind == kKindStatementRef) return statementValue(v.asInt(), a);
  if (v.kind == kKindParam) return m_program.params[static_cast<size_t>(v.asInt() & 7) % 6];
  return formerLeaf(*m_input, v, a, m_diag);
}

namespace {

long windowN(double v) { return formerWindowN(v); }
size_t windowStart(size_t a, long n) { return formerWindowStart(a, n); }

}  // namespace

double FormerLiteralEvaluator::windowed(const FormerProgramNode& n, int node, size_t a) {
  const long N = windowN(argument(node, 1, a));
  // A negative window gives 0 for every windowed function.
  if (N < 0) return 0;
  const auto X = [&](size_t i) { return argument(node, 0, i); };
  // The window a-N+1..a, never reaching back before the argument's first value; N = 0 takes the
  // argument's whole valid history.
  const size_t firstValid = static_cast<size_t>(std::max(m_program.argWarmUp(n.args[0]), 1)) - 1;
  // Example: argument warm-up 10 gives firstValid 9; at a = 12 with N = 5 the window would start
  // at 8, so lo is 9 and m is 4.
  const size_t lo = std::max(windowStart(a, N), firstValid);
  const double m = static_cast<double>(a - lo + 1);
  switch (n.function) {
    case MA:
    case SUM:
    case EXPMEMA:
    case AVEDEV:
    case DEVSQ:
    case VARP:
    case VAR:
    case STDP:
    case STD:
    case SLOPE:
    case FORCAST:
      // A window holding an invalid value has no sum, mean or statistic.
      for (size_t i = lo; i <= a; ++i)
        if (X(i) == kInvalid) return kInvalid;
      break;
    default: break;
  }
  switch (n.function) {
    case MA: {
      double s = 0;
      for (size_t i = lo; i <= a; ++i) s += X(i);
      return s / m;
    }
    case SUM:
    case EXPMEMA: {
      double s = 0;
      for (size_t i = lo; i <= a; ++i) s += X(i);
      return s;
    }
    case COUNT: {
      double c = 0;
      for (size_t i = lo; i <= a; ++i) c += (X(i) != 0 && X(i) != kInvalid) ? 1 : 0;
      return c;
    }
    // REF ignores lo: it reads N bars back and clamps at bar 0.
    case REF: return X(a >= static_cast<size_t>(N) ? a - static_cast<size_t>(N) : 0);
    case HHV: {
      // An invalid starting value is replaced by the next value.
      double best = X(lo);
      for (size_t i = lo + 1; i <= a; ++i) {
        const double x = X(i);
        if (best == kInvalid || x > best) best = x;
      }
      return best;
    }
    case LLV: {
      double best = X(lo);
      for (size_t i = lo + 1; i <= a; ++i) best = std::min(best, X(i));
      return best;
    }
    case HHVBARS:
    case LLVBARS: {
      size_t at = lo;
      double best = X(lo);
      // The comparison is strict, so ties keep the earliest extreme, and the result is its
      // distance back from a.
      for (size_t i = lo + 1; i <= a; ++i) {
        const double x = X(i);
        if (n.function == HHVBARS ? x > best : x < best) {
          best = x;
          at = i;
        }
      }
      return static_cast<double>(a - at);
    }
    case AVEDEV:
    case DEVSQ:
    case VARP:
    case VAR:
    case STDP:
    case STD: {
      double s = 0;
      for (size_t i = lo; i <= a; ++i) s += X(i);
      const double mean = s / m;
      double d = 0;
      for (size_t i = lo; i <= a; ++i) {
        const double e = X(i) - mean;
        d += n.function == AVEDEV ? std::fabs(e) : e * e;
      }
      switch (n.function) {
        case AVEDEV: return d / m;
        case DEVSQ: return d;
        case VARP: return d / m;
        case STDP: return std::sqrt(d / m);
        // The sample forms divide by m - 1, and a one-bar window gives 0.
        case VAR: return m > 1 ? d / (m - 1) : 0;
        default: return m > 1 ? std::sqrt(d / (m - 1)) : 0;
      }
    }
    case SLOPE:
    case FORCAST: {
      double s = 0;
      for (size_t i = lo; i <= a; ++i) s += X(i);
      const double mean = s / m;
      // The least-squares line through the window: its index mean is exact.
      const double im = (static_cast<double>(a) + static_cast<double>(lo)) / 2;
      double num = 0, den = 0;
      for (size_t i = lo; i <= a; ++i) {
        num += (i - im) * (X(i) - mean);
        den += (i - im) * (i - im);
      }
      // A zero denominator comes only from a one-bar window, where num is also 0, so the slope
      // becomes 0 instead of NaN.
      if (den == 0) den = 1;
      const double slope = num / den;
      return n.function == SLOPE ? slope : mean + slope * (static_cast<double>(a) - im);
    }
    case BACKSET: {
      if (N < 1) return 0;
      // BACKSET looks forward, not back: bars a..a+N-1, cut at the last bar, give 1 if any is
      // exactly 1.
      const size_t to = std::min(a + static_cast<size_t>(N) - 1, m_last - 1);
      for (size_t j = a; j <= to; ++j)
        if (X(j) == 1.0) return 1;
      return 0;
    }
    default: return 0;
  }
}

double FormerLiteralEvaluator::call(int node, size_t a) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
  const int fn = n.function;
  // A wrong argument count reports its error code and yields 0 at every bar.
  if (const int bad = formerArgCountError(fn, n.args.size()); bad != 0) {
    m_diag.report(kDiagError, bad);
    return 0;
  }
  const size_t w = static_cast<size_t>(n.warmUp);
  const auto arg = [&](size_t k, size_t i) { return argument(node, k, i); };
  // The plain mean of argument 0 over the window ending at t; EMA and MEMA seed their first value
  // with it.
  const auto win = [&](size_t t, long N) {
    const size_t lo = windowStart(t, N);
    double s = 0;
    for (size_t i = lo; i <= t; ++i) s += arg(0, i);
    return s / static_cast<double>(t - lo + 1);
  };
  // The recursive functions: values kept per bar, computed on from the first one not final.
  const auto recursive = [&](auto&& step) {
    // Each bar from the first non-final one up to a is stepped in order, so step can read y[t-1].
    // Raising `final` lets later calls at or below a read the stored value.
    Cache& c = cache(n);
    if (c.values.size() <= a) c.values.resize(a + 1, 0.0);
    for (size_t t = c.final; t <= a; ++t) c.values[t] = step(t, c.values);
    c.final = std::max(c.final, a + 1);
    return c.values[a];
  };
  if (fn >= 2100 && fn <= 2168) {
    // Before the warm-up bar these functions yield 0, except SMA, which yields invalid.
    if (a + 1 < w) return fn == SMA ? kInvalid : 0.0;
    switch (fn) {
      case EMA:
        return recursive([&](size_t t, const std::vector<double>& y) {
          if (t + 1 < w) return 0.0;
          const long N = windowN(arg(1, t));
          if (N < 0) return 0.0;
          if (t + 1 == w) return win(t, N);
          // The weight is 2/(N+1). Example: N = 3 gives 0.5, so y = y[t-1] + 0.5 * (x - y[t-1]).
          return y[t - 1] + 2.0 / (N + 1) * (arg(0, t) - y[t - 1]);
        });
      case EXPMA:
        return recursive([&](size_t t, const std::vector<double>& y) {
          if (t + 1 < w) return 0.0;
          if (t + 1 == w) return arg(0, t);
          const long N = windowN(arg(1, t));
          return y[t - 1] + 2.0 / (N + 1) * (arg(0, t) - y[t - 1]);
        });
      case SMA:
        return recursive([&](size_t t, const std::vector<double>& y) {
          if (t + 1 < w) return kInvalid;
          if (t + 1 == w) return arg(0, t);
          const double N = static_cast<double>(windowN(arg(1, t)));
          const double M = arg(2, t);
          // Weights M for the new value and N - M for the previous one; a zero window gives 0.
          return N == 0 ? 0.0 : (M * arg(0, t) + (N - M) * y[t - 1]) / N;
        });
      case MEMA:
        return recursive([&](size_t t, const std::vector<double>& y) {
          if (t + 1 < w) return 0.0;
          const long N = windowN(arg(1, t));
          if (N <= 0) return 0.0;
          if (t + 1 == w) return win(t, N);
          // Weight 1/N. Example: N = 4 gives (x + 3 * y[t-1]) / 4.
          return (arg(0, t) + (N - 1) * y[t - 1]) / N;
        });
      case SAR: {
        Cache& c = cache(n);
        if (!c.whole) {
          const FormerBars* b = m_input->main();
          // The parameters are read at the last bar, and the line covers at most the main leg's
          // bars.
          c.values = b ? formerSar(*b, std::min(m_last, b->size()), arg(0, m_last - 1), static_cast<int>(windowN(arg(1, m_last - 1))),
                                   arg(2, m_last - 1))
                       : std::vector<double>(m_last, kInvalid);
          c.values.resize(m_last, kInvalid);
          c.whole = true;
        }
        return c.values[a];
      }
      default: return windowed(n, node, a);
    }
  }
  switch (fn) {
    case DMA:
      return recursive([&](size_t t, const std::vector<double>& y) {
        if (t + 1 < w) return 0.0;
        if (t + 1 == w) return arg(0, t);
        double A = arg(1, t);
        // An invalid or out-of-range weight becomes 0, so the value stays at the previous bar's.
        // Example: A = 1.0 truncates to 1 and is dropped.
        if (A == kInvalid || std::fabs(std::trunc(A)) >= 1) A = 0;
        return (1 - A) * y[t - 1] + A * arg(0, t);
      });
    case FILTER:
      return recursive([&](size_t t, const std::vector<double>& y) {
        // A bar that is exactly 1 passes only if none of the N results before it passed.
        if (arg(0, t) != 1.0) return 0.0;
        const long N = windowN(arg(1, t));
        for (long k = 1; k <= N && static_cast<size_t>(k) <= t; ++k)
          if (y[t - static_cast<size_t>(k)] == 1.0) return 0.0;
        return 1.0;
      });
    case WINNER: {
      const FormerBars* b = m_input->main();
      if (arg(0, a) == kInvalid) return kInvalid;
      // The capital is scaled by 10000 before use, here and in COST.
      return b ? formerWinnerAt(*b, m_input->capital * 10000.0, arg(0, a), a) : 0.0;
    }
    case COST: {
      Cache& c = cache(n);
      if (!c.whole) {
        const FormerBars* b = m_input->main();
        std::vector<double> p(m_last);
        // Argument 0 is gathered over every bar up to last before the cost line is computed once.
        for (size_t i = 0; i < m_last; ++i) p[i] = arg(0, i);
        c.values = b ? formerCost(*b, std::min(m_last, b->size()), m_input->capital * 10000.0, p) : std::vector<double>();
        c.values.resize(m_last, 0.0);
        c.whole = true;
      }
      return c.values[a];
    }
    case BARSCOUNT:
      // The count runs from the first valid bar to a inclusive. Example: first valid at 3 and a =
      // 7 give 5.
      for (size_t f = 0; f <= a; ++f)
        if (arg(0, f) != kInvalid) return static_cast<double>(a - f + 1);
      return 0;
    case BARSLAST:
      // Scans back from a itself, so a true bar at a gives 1.
      for (size_t f = a + 1; f-- > 0;)
        if (arg(0, f) != 0 && arg(0, f) != kInvalid) return static_cast<double>(a - f + 1);
      return 0;
    case BARSSINCE:
      // Finds the earliest true bar rather than the latest.
      for (size_t f = 0; f <= a; ++f)
        if (arg(0, f) != 0 && arg(0, f) != kInvalid) return static_cast<double>(a - f + 1);
      return 0;
    case SUMBARS: {
      const double A = arg(1, a);
      double s = 0;
      // Adds values going back from a until the sum reaches A; an invalid value or running out of
      // bars gives 0.
      for (size_t f = a + 1; f-- > 0;) {
        if (arg(0, f) == kInvalid) break;
        s += arg(0, f);
        if (s >= A) return static_cast<double>(a - f + 1);
      }
      return 0;
    }
    case REFDATE: return arg(0, a);
    case CROSS:
      // Gives 1 when argument 1 was above argument 0 on the bar before and is not above it now.
      // All four values must be valid.
      if (a == 0 || !formerValid(arg(0, a - 1), arg(1, a - 1), arg(0, a), arg(1, a))) return 0;
      return (arg(1, a - 1) > arg(0, a - 1) && !(arg(1, a) > arg(0, a))) ? 1.0 : 0.0;
    case LONGCROSS: {
      const long N = windowN(arg(2, a));
      // All N bars before a must have argument 1 above argument 0; at a, both values must be valid
      // and argument 1 not above.
      if (N < 1 || a < static_cast<size_t>(N)) return 0;
      for (size_t j = a - static_cast<size_t>(N); j < a; ++j)
        if (!formerValid(arg(0, j), arg(1, j)) || !(arg(1, j) > arg(0, j))) return 0;
      return (!formerValid(arg(0, a), arg(1, a)) || arg(1, a) > arg(0, a)) ? 0.0 : 1.0;
    }
    case EXIST:
    case EVERY: {
      const long N = windowN(arg(1, a));
      // The window is the N bars ending at a; a history shorter than N, or N below 1, gives 0.
      if (N < 1 || a + 1 < static_cast<size_t>(N)) return 0;
      for (size_t j = a + 1 - static_cast<size_t>(N); j <= a; ++j) {
        const bool t = arg(0, j) == 1.0;
        if (fn == EXIST && t) return 1;
        if (fn == EVERY && !t) return 0;
      }
      return fn == EXIST ? 0.0 : 1.0;
    }
    case LAST: {
      const long A = windowN(arg(1, a)), B = windowN(arg(2, a));
      // Requires 1 <= B < A. Example: A = 5, B = 2, a = 10 checks bars 6..9 for exactly 1.
      if (B < 1 || B >= A || a + 1 < static_cast<size_t>(A)) return 0;
      for (size_t j = a + 1 - static_cast<size_t>(A); j <= a + 1 - static_cast<size_t>(B); ++j)
        if (arg(0, j) != 1.0) return 0;
      return 1;
    }
    case UPNDAY:
    case DOWNNDAY: {
      const long N = windowN(arg(1, a));
      // Each consecutive pair in the N bars up to a must be valid and not falling (UPNDAY) or not
      // rising (DOWNNDAY).
      if (N < 0 || a < static_cast<size_t>(N)) return 0;
      for (size_t j = a - static_cast<size_t>(N); j < a; ++j) {
        const double x = arg(0, j), y = arg(0, j + 1);
        if (!formerValid(x, y) || (fn == UPNDAY ? !(x <= y) : !(x >= y))) return 0;
      }
      return 1;
    }
    case RETRUN: return -kInvalid;
    // The condition must be exactly 1.0; IFN swaps the branches.
    case IF: return arg(0, a) == 1.0 ? arg(1, a) : arg(2, a);
    case IFN: return arg(0, a) == 1.0 ? arg(2, a) : arg(1, a);
    case MAX: return std::max(arg(0, a), arg(1, a));
    case MIN: return std::min(arg(0, a), arg(1, a));
    case POW: return std::pow(arg(0, a), arg(1, a));
    case SIN: return std::sin(arg(0, a));
    case COS: return std::cos(arg(0, a));
    case TAN: return std::tan(arg(0, a));
    case ASIN: return std::asin(arg(0, a));
    case ACOS: return std::acos(arg(0, a));
    case ATAN: return std::atan(arg(0, a));
    case EXP: return std::exp(arg(0, a));
    case LN: return std::log(arg(0, a));
    case LOG: return std::log10(arg(0, a));
    case ABS: return std::fabs(arg(0, a));
    case SQRT: return std::sqrt(arg(0, a));
    case ZIG:
    case PEAK:
    case PEAKBARS:
    case TROUGH:
    case TROUGHBARS: {
      Cache& c = cache(n);
      if (!c.whole) {
        // The zigzag is built once over every bar, with its turn size read at the last bar. PEAK
        // and TROUGH return the line's value at the turning point formerTurningPoint finds, and
        // the BARS forms return its distance from a. No such point gives invalid.
        std::vector<double> k(m_last);
        for (size_t i = 0; i < m_last; ++i) k[i] = arg(0, i);
        c.zig = formerZig(k, arg(1, m_last - 1));
        c.whole = true;
      }
      if (fn == ZIG) return c.zig.line[a];
      const int at = formerTurningPoint(c.zig, a, static_cast<int>(windowN(arg(2, a))), fn == PEAK || fn == PEAKBARS);
      if (at < 0) return kInvalid;
      return (fn == PEAK || fn == TROUGH) ? c.zig.line[static_cast<size_t>(at)] : static_cast<double>(a - static_cast<size_t>(at));
    }
    default: return 0;  // drawing functions inside an expression
  }
}

}  // namespace qz
