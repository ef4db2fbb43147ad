#include "former/former_interpreter.h"

#include "platform/china_time.h"
#include "platform/diag_log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <type_traits>

// Nothing here reads the floating-point exception flags; without this GCC keeps every select
// after an arithmetic operation as a branch and the column loops do not vectorise. Values are
// unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

namespace qz {

using namespace former_fn;

namespace {

long windowN(double v) { return formerWindowN(v); }
size_t windowStart(size_t a, long n) { return formerWindowStart(a, n); }

FormerMode modeOf(std::string_view name) {
  // A leg prefix ("A." .. "E.") does not change the mode.
  if (name.size() > 2 && name[1] == '.') name.remove_prefix(2);
  if (name == "MACD") return FormerMode::Macd;
  if (name == "VOLFS") return FormerMode::VolFs;
  if (name == "FenShiTu") return FormerMode::FenShiTu;
  if (name == "TICK") return FormerMode::Tick;
  return FormerMode::Normal;
}

// Hands `each` the one-argument maths function that `fn` names (SQRT for any other).
template <class Each>
void withMathsFunction(int fn, Each&& each) {
  switch (fn) {
    case SIN: each([](double v) { return std::sin(v); }); break;
    case COS: each([](double v) { return std::cos(v); }); break;
    case TAN: each([](double v) { return std::tan(v); }); break;
    case ASIN: each([](double v) { return std::asin(v); }); break;
    case ACOS: each([](double v) { return std::acos(v); }); break;
    case ATAN: each([](double v) { return std::atan(v); }); break;
    case EXP: each([](double v) { return std::exp(v); }); break;
    case LN: each([](double v) { return std::log(v); }); break;
    case LOG: each([](double v) { return std::log10(v); }); break;
    case ABS: each([](double v) { return std::fabs(v); }); break;
    default: each([](double v) { return std::sqrt(v); }); break;
  }
}

// Sizes a column for bars 0..last-1 (last <= want). A long history is calculated in slices:
// growing each column slice by slice would move it a dozen times (each move a fresh allocation
// whose pages fault in), so the first growth takes the room the whole calculation needs (`want`)
// and an eighth more for the bars that arrive next, or double the old room. Columns never move
// during a calculation: deferred recurrences hold pointers into them.
template <class V, class T>
void growTo(V& v, size_t last, size_t want, const T& fill) {
  const size_t need = std::max(last, want);
  if (v.capacity() < need) v.reserve(std::max(need + need / 8 + 1024, 2 * v.capacity()));
  v.resize(last, fill);
}

}  // namespace

bool FormerInterpreter::prepare(const FormerCode& code, std::string_view formulaName, const FormerColourSetup& colours) {
  std::array<float, 6> params{};
  const std::array<FormerParam, 6> slots = code.params();
  for (size_t i = 0; i < 6; ++i) params[i] = slots[i].value;
  return prepare(code, formulaName, colours, params);
}

bool FormerInterpreter::prepare(const FormerCode& code, std::string_view formulaName, const FormerColourSetup& colours,
                                const std::array<float, 6>& params) {
  m_diag = FormerDiagnostics{};
  if (!m_program.build(code, params, m_diag)) return false;
  m_mode = modeOf(formulaName);
  const FormerCodeHeader h = code.header();
  m_yBounds.clear();
  for (int i = 0; i < std::min<int>(h.yBoundCount, 4); ++i) {
    float bound;
    std::memcpy(&bound, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, yBounds) + 4 * i, 4);
    m_yBounds.push_back(bound);
  }
  // Colour slots: lines without an explicit colour take successive palette positions.
  m_colourFallback = false;
  int next = 0;
  size_t visible = 0;
  for (FormerOutputDescriptor& d : m_program.outputs) {
    if (d.kind & kOutHidden) continue;
    const size_t index = visible++;
    if (index < colours.savedColours.size() && colours.savedColours[index] != -1) {
      d.attrFlags |= kAttrColour;
      d.colour = colours.savedColours[index];
      continue;
    }
    if (d.attrFlags & kAttrColour) continue;
    if (m_mode == FormerMode::VolFs && index < 2 && colours.volFsPositions[index] >= 0) {
      d.colourSlot = colours.volFsPositions[index];
      continue;
    }
    if (colours.firstPosition < 0) {
      // No indicator colour in the palette: the line is drawn in the fallback colour.
      m_colourFallback = true;
      d.colourSlot = -1;
      continue;
    }
    d.colourSlot = colours.firstPosition + next++;
  }
  // Once per run: a palette without indicator colours does not change while the program runs.
  static std::atomic<bool> reported{false};
  if (m_colourFallback && !reported.exchange(true))
    diagLog().diag(kDiagWarning, FormerDiagnostics::kLocation, 2717, "indicator colour missing, fallback colour used");
  m_buffers.assign(m_program.outputs.size(), {});
  m_records.assign(m_program.outputs.size(), {});
  m_columns.assign(m_program.statements.size(), {});
  m_calls.assign(static_cast<size_t>(m_program.callCount), CallState{});
  m_leaves.clear();
  findSharedWork();
  findLevels();
  m_sliceable = sliceable();
  m_inline.assign(m_program.statements.size(), Operand{});
  m_inlineStamp.assign(m_program.statements.size(), 0);
  return true;
}

bool FormerInterpreter::sameTree(int a, int b) const {
  const FormerProgramNode& x = m_program.nodes[static_cast<size_t>(a)];
  const FormerProgramNode& y = m_program.nodes[static_cast<size_t>(b)];
  if (x.kind != y.kind) return false;
  if (x.kind < 1000)
    return sameTree(x.left, y.left) && (x.right < 0 ? y.right < 0 : (y.right >= 0 && sameTree(x.right, y.right)));
  if (x.kind == kKindCall) return false;  // statements with calls keep their own buffers
  if (x.kind == kKindStatementRef) {
    const auto resolved = [&](int s) {
      const int alias = (s >= 0 && static_cast<size_t>(s) < m_statementAlias.size()) ? m_statementAlias[static_cast<size_t>(s)] : -1;
      return alias >= 0 ? alias : s;
    };
    return resolved(x.value.asInt()) == resolved(y.value.asInt());
  }
  return std::memcmp(&x.value, &y.value, sizeof(TypedValue)) == 0;
}

void FormerInterpreter::findSharedWork() {
  m_sameAs.assign(m_program.nodes.size(), -1);
  for (size_t i = 0; i < m_program.nodes.size(); ++i) {
    const FormerProgramNode& n = m_program.nodes[i];
    if (n.kind != kKindCall || (n.function >= DRAWTEXT && n.function <= PARTLINE)) continue;
    for (size_t j = 0; j < i; ++j) {
      const FormerProgramNode& o = m_program.nodes[j];
      if (o.kind != kKindCall || m_sameAs[j] >= 0 || o.function != n.function || o.args.size() != n.args.size()) continue;
      bool same = true;
      for (size_t k = 0; k < n.args.size() && same; ++k) same = std::memcmp(&n.args[k], &o.args[k], sizeof(TypedValue)) == 0;
      if (same) {
        m_sameAs[i] = static_cast<int>(j);
        break;
      }
    }
  }
  // Plain element-wise statements (no call, no buffer) that repeat an earlier one: "CLOSE-LC"
  // written twice is computed once.
  m_statementAlias.assign(m_program.statements.size(), -1);
  for (size_t s = 0; s < m_program.statements.size(); ++s) {
    const FormerProgramStatement& st = m_program.statements[s];
    if (st.constant || st.buffer >= 0 || st.hasCall) continue;
    for (size_t t = 0; t < s; ++t) {
      const FormerProgramStatement& o = m_program.statements[t];
      if (o.constant || o.buffer >= 0 || o.hasCall || m_statementAlias[t] >= 0) continue;
      if (sameTree(st.root, o.root)) {
        m_statementAlias[s] = static_cast<int>(t);
        break;
      }
    }
  }
  // Statements nobody reads need no column of doubles (a line keeps its float buffer only), and
  // a line read only by operator trees is read from its float buffer block by block.
  m_referenced.assign(m_program.statements.size(), 0);
  m_column.assign(m_program.statements.size(), 0);
  const auto mark = [&](const TypedValue& v, bool byCall) {
    if (v.kind != kKindStatementRef || v.asInt() < 0 || static_cast<size_t>(v.asInt()) >= m_referenced.size()) return;
    const int alias = m_statementAlias[static_cast<size_t>(v.asInt())];
    const size_t t = static_cast<size_t>(alias >= 0 ? alias : v.asInt());
    m_referenced[t] = 1;
    if (byCall) m_column[t] = 1;
  };
  for (const FormerProgramNode& n : m_program.nodes) {
    if (n.kind == kKindCall) {
      // Element-wise calls read their arguments block by block; REF and CROSS look back.
      const bool byBlock = elementWise(n) && n.function != REF && n.function != CROSS;
      // The recursive averages read a line's float buffer as well as a column.
      const bool recursive = n.function == EMA || n.function == EXPMA || n.function == SMA || n.function == MEMA;
      for (size_t k = 0; k < n.args.size(); ++k) {
        const TypedValue& a = n.args[k];
        const bool line = a.kind == kKindStatementRef && a.asInt() >= 0 && static_cast<size_t>(a.asInt()) < m_program.statements.size() &&
                          m_program.statements[static_cast<size_t>(a.asInt())].buffer >= 0;
        mark(a, !byBlock && !(recursive && k == 0 && line));
      }
    } else if (n.kind >= 1000) {
      mark(n.value, false);
    }
  }
}

void FormerInterpreter::findLevels() {
  // The statement whose tree holds each node (identical calls are computed by the first one's).
  const size_t S = m_program.statements.size();
  std::vector<int> owner(m_program.nodes.size(), -1);
  const auto own = [&](auto&& self, int node, int s) -> void {
    if (node < 0 || static_cast<size_t>(node) >= owner.size() || owner[static_cast<size_t>(node)] >= 0) return;
    owner[static_cast<size_t>(node)] = s;
    const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
    if (n.kind < 1000) {
      self(self, n.left, s);
      self(self, n.right, s);
    }
  };
  for (size_t s = 0; s < S; ++s) own(own, m_program.statements[s].root, static_cast<int>(s));
  const auto resolved = [&](const TypedValue& v) -> long {
    if (v.kind != kKindStatementRef || v.asInt() < 0 || static_cast<size_t>(v.asInt()) >= S) return -1;
    const int alias = m_statementAlias[static_cast<size_t>(v.asInt())];
    return alias >= 0 ? alias : v.asInt();
  };
  // A statement's calls read complete slices of the statements they name (one level more); its
  // tree reads what was finished before it in the same step (the same level at least).
  m_level.assign(S, 0);
  m_maxLevel = 0;
  for (size_t s = 0; s < S; ++s) {
    size_t level = 0;
    for (size_t i = 0; i < m_program.nodes.size(); ++i) {
      if (owner[i] != static_cast<int>(s)) continue;
      const FormerProgramNode& n = m_program.nodes[i];
      if (n.kind == kKindCall) {
        const int same = m_sameAs[i];
        if (same >= 0 && owner[static_cast<size_t>(same)] >= 0 && owner[static_cast<size_t>(same)] != static_cast<int>(s))
          level = std::max(level, m_level[static_cast<size_t>(owner[static_cast<size_t>(same)])]);
        for (const TypedValue& a : n.args)
          if (const long t = resolved(a); t >= 0 && static_cast<size_t>(t) < s) level = std::max(level, m_level[static_cast<size_t>(t)] + 1);
      } else if (n.kind >= 1000) {
        if (const long t = resolved(n.value); t >= 0 && static_cast<size_t>(t) < s) level = std::max(level, m_level[static_cast<size_t>(t)]);
      }
    }
    m_level[s] = level;
    m_maxLevel = std::max(m_maxLevel, level);
  }
}

double* FormerInterpreter::blockTemp() {
  if (m_blockTop == m_blockTemps.size()) m_blockTemps.emplace_back(kBlock);
  return m_blockTemps[m_blockTop++].data();
}

const FormerColumn<double>& FormerInterpreter::statementColumn(int statement) const {
  const int alias = m_statementAlias[static_cast<size_t>(statement)];
  return m_columns[static_cast<size_t>(alias >= 0 ? alias : statement)];
}

const double* FormerInterpreter::leafColumn(const TypedValue& v, size_t, size_t last) {
  // One column per leaf and calculation, kept whole because window functions read back to bar 0.
  LeafColumn& leaf = m_leaves[{v.kind, v.asInt(), v.leg()}];
  if (leaf.filled >= last) return leaf.values.data();
  const size_t from = std::min(leaf.filled, leaf.values.size());
  if (leaf.values.size() < last) growTo(leaf.values, last, m_want, 0.0);
  double* col = leaf.values.data();
  leaf.filled = last;
  const int leg = v.leg() == 0 ? m_input->defaultLeg : v.leg();
  const FormerBars* b = (leg >= 0 && leg <= 5) ? m_input->legs[static_cast<size_t>(leg)] : nullptr;
  const int code = v.asInt();
  if (v.kind == kKindSeries && !m_input->tickChart && b != nullptr && b->size() >= last && code >= 1 && code <= 5) {
    const std::vector<int32_t>& src = code == 1 ? b->open : code == 2 ? b->high : code == 3 ? b->low : code == 4 ? b->close : b->volume;
    const double scale = code == 5 ? b->volumeScale() : b->priceScale();
    const int32_t* in = src.data();
    for (size_t i = from; i < last; ++i) col[i] = in[i] / scale;
    return col;
  }
  for (size_t i = from; i < last; ++i) col[i] = formerLeaf(*m_input, v, i, m_diag);
  return col;
}

FormerInterpreter::ArgView FormerInterpreter::arg(const FormerProgramNode& n, size_t k, size_t from, size_t last) {
  ArgView a;
  if (k >= n.args.size()) {
    m_diag.report(kDiagError, 133);
    a.isStatic = true;
    return a;
  }
  const TypedValue& v = n.args[k];
  double s = 0;
  if (m_program.staticValue(v, s)) {
    a.s = s;
    a.isStatic = true;
    return a;
  }
  if (v.kind == kKindStatementRef) {
    const int alias = m_statementAlias[static_cast<size_t>(v.asInt())];
    const size_t t = static_cast<size_t>(alias >= 0 ? alias : v.asInt());
    if (!m_column[t] && m_program.statements[t].buffer >= 0)
      a.f = m_buffers[static_cast<size_t>(m_program.statements[t].buffer)].data();
    else
      a.p = m_columns[t].data();
    return a;
  }
  if (v.kind == kKindString) {
    a.isStatic = true;
    return a;
  }
  // Window functions read their argument back to bar 0, so a leaf column is kept whole.
  a.p = leafColumn(v, from, last);
  return a;
}

FormerInterpreter::ArgView FormerInterpreter::seriesArg(const FormerProgramNode& n, size_t k, size_t from, size_t last) {
  if (k < n.args.size()) {
    const TypedValue& v = n.args[k];
    const int code = v.asInt();
    const int leg = v.leg() == 0 ? m_input->defaultLeg : v.leg();
    const FormerBars* b = (leg >= 0 && leg <= 5) ? m_input->legs[static_cast<size_t>(leg)] : nullptr;
    if (v.kind == kKindSeries && !m_input->tickChart && b != nullptr && b->size() >= last && code >= 1 && code <= 5) {
      ArgView a;
      a.xi = (code == 1 ? b->open : code == 2 ? b->high : code == 3 ? b->low : code == 4 ? b->close : b->volume).data();
      a.scale = code == 5 ? b->volumeScale() : b->priceScale();
      return a;
    }
  }
  return arg(n, k, from, last);
}

bool FormerInterpreter::sliceable() const {
  if (m_mode == FormerMode::FenShiTu || m_mode == FormerMode::Tick) return false;
  // Leaves that never report a problem: a calculation in slices must log what a whole one logs.
  const auto plain = [](const TypedValue& v) {
    switch (v.kind) {
      case kKindNumber:
      case kKindStatementRef:
      case kKindString:
      case kKindBarInfo: return true;
      case kKindParam: return v.asInt() >= 0 && v.asInt() < 6;
      case kKindSeries: return v.leg() == 0 && v.asInt() >= 1 && v.asInt() <= 5;
      default: return false;
    }
  };
  for (const FormerProgramNode& n : m_program.nodes) {
    if (n.kind < 1000) continue;
    if (n.kind != kKindCall) {
      if (!plain(n.value)) return false;
      continue;
    }
    switch (n.function) {
      // Whole-series functions, one that looks ahead, and one that is O(bar) per bar anyway.
      case SAR: case BACKSET: case ZIG: case PEAK: case PEAKBARS: case TROUGH: case TROUGHBARS: case COST: case WINNER:
        return false;
      default: break;
    }
    if (formerArgCountError(n.function, n.args.size()) != 0) return false;
    for (const TypedValue& a : n.args)
      if (!plain(a)) return false;
  }
  return true;
}

size_t FormerInterpreter::calculate(const FormerInput& input, size_t end, size_t last) {
  const FormerBars* main = input.main();
  if (main == nullptr || end >= last || last > main->size()) return 0;
  // Bars from `end` on changed: the calls that look ahead rewrite some bars before them too.
  end = m_program.firstChangedBar(end);
  m_input = &input;
  m_want = last;
  for (auto& [key, leaf] : m_leaves) leaf.filled = std::min(leaf.filled, end);
  // A long range goes in slices, each continuing from the one before as a new bar does: the
  // columns a statement writes are still in the cache when the next statements read them.
  if (m_sliceable && !input.tickChart && last - end > 2 * kSlice) {
    calculateSlices(end, last);
    return last;
  }
  for (size_t s = 0; s < m_program.statements.size(); ++s) {
    m_recurrences.clear();
    statementCalls(s, end, last);
    if (!m_recurrences.empty()) runRecurrences();
    statementBlocks(s, end, last);
  }
  if ((m_mode == FormerMode::FenShiTu || m_mode == FormerMode::Tick)) specialMode(end, last);
  return last;
}

void FormerInterpreter::calculateSlices(size_t end, size_t last) {
  std::vector<size_t> cuts{end};
  for (size_t at = end; at < last;) cuts.push_back(at = last - at < 2 * kSlice ? last : at + kSlice);
  const size_t slices = cuts.size() - 1;
  // A wavefront: at step k a statement of level L computes its calls for slice k - L and its
  // element-wise tree for slice k - L - 1, and the recurrences of all of them then run side by
  // side, so that a recurrence reading another one's line (DEA:EMA(DIFF,9) after
  // DIFF:EMA(CLOSE,12)-EMA(CLOSE,26)) overlaps its dependency chain with the other one's next
  // slice. Levels make every statement read only slices that are complete.
  for (size_t k = 0; k < slices + m_maxLevel + 1; ++k) {
    m_recurrences.clear();
    for (size_t s = 0; s < m_program.statements.size(); ++s) {
      const size_t level = m_level[s];
      if (k >= level + 1 && k - level - 1 < slices) statementBlocks(s, cuts[k - level - 1], cuts[k - level]);
      if (k >= level && k - level < slices) statementCalls(s, cuts[k - level], cuts[k - level + 1]);
    }
    if (!m_recurrences.empty()) runRecurrences();
  }
}

bool FormerInterpreter::computed(size_t s) const {
  // Plain statements without a column are evaluated where they are read.
  const FormerProgramStatement& st = m_program.statements[s];
  return m_statementAlias[s] < 0 && (st.buffer >= 0 || m_column[s]);
}

void FormerInterpreter::statementCalls(size_t s, size_t end, size_t last) {
  const FormerProgramStatement& st = m_program.statements[s];
  if (!computed(s) || st.constant || (st.buffer >= 0 && st.drawFunction != 0)) return;
  // The calls first (whole columns: they read earlier statements only; the fixed-window
  // recurrences are left in m_recurrences), then statementBlocks evaluates the element-wise tree
  // block by block, so the operators' intermediate values stay in the cache.
  m_last = last;
  prepareCalls(st.root, end, last);
}

void FormerInterpreter::statementBlocks(size_t s, size_t end, size_t last) {
  m_last = last;
  const FormerProgramStatement& st = m_program.statements[s];
  if (!computed(s)) return;
  FormerColumn<double>& col = m_columns[s];
  if (m_column[s] && col.size() < last) growTo(col, last, m_want, kInvalid);
  std::vector<float>* buf = nullptr;
  if (st.buffer >= 0) {
    buf = &m_buffers[static_cast<size_t>(st.buffer)];
    growTo(*buf, last, m_want, kFormerInvalid);
    if (st.drawFunction != 0) {
      drawColumn(st, static_cast<size_t>(st.buffer), end, last);
      return;
    }
  }
  const size_t w = static_cast<size_t>(st.warmUp);
  const bool boolean = buf != nullptr && (m_program.outputs[static_cast<size_t>(st.buffer)].kind & kOutBoolean) != 0;
  if (st.constant) {
    for (size_t i = end; i < last; ++i) {
      if (m_column[s]) col[i] = st.constantValue;
      if (buf != nullptr)
        (*buf)[i] = i + 1 < w ? (boolean ? 0.0f : kFormerInvalid)
                              : (boolean ? (st.constantValue == 1.0 ? 1.0f : 0.0f) : static_cast<float>(st.constantValue));
    }
    return;
  }
  double* c = m_column[s] ? col.data() : nullptr;
  float* out = buf != nullptr ? buf->data() : nullptr;
  for (size_t b0 = end; b0 < last; b0 += kBlock) {
    const size_t b1 = std::min(last, b0 + kBlock);
    m_blockTop = 0;
    ++m_blockStamp;
    const Operand v = evalBlock(st.root, b0, b1, out == nullptr ? c + b0 : nullptr);
    if (out == nullptr) {
      if (v.p == nullptr)
        std::fill(c + b0, c + b1, v.s);
      else if (v.p != c + b0)
        std::copy(v.p, v.p + (b1 - b0), c + b0);
      continue;
    }
    // Lines and statements with calls keep float values; references read them as stored.
    size_t i = b0;
    for (; i < b1 && i + 1 < w; ++i) out[i] = boolean ? 0.0f : kFormerInvalid;
    const size_t i0 = i;
    if (v.p == nullptr) {
      const float f = boolean ? (v.s == 1.0 ? 1.0f : 0.0f) : static_cast<float>(v.s);
      std::fill(out + i0, out + b1, f);
    } else {
      const double* p = v.p + (i0 - b0);
      float* o = out + i0;
      const size_t n = b1 - i0;
      if (boolean)
        for (size_t j = 0; j < n; ++j) o[j] = p[j] == 1.0 ? 1.0f : 0.0f;
      else
        for (size_t j = 0; j < n; ++j) o[j] = static_cast<float>(p[j]);
    }
    if (c != nullptr)
      for (size_t j = b0; j < b1; ++j) c[j] = out[j];
  }
}

void FormerInterpreter::prepareCalls(int node, size_t from, size_t last) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
  if (n.kind == kKindCall) {
    if (m_sameAs[static_cast<size_t>(node)] < 0 && !elementWise(n)) callColumn(node, from, last, &m_recurrences);
    return;
  }
  if (n.kind >= 1000) return;
  prepareCalls(n.left, from, last);
  if (n.right >= 0) prepareCalls(n.right, from, last);
}

FormerInterpreter::Operand FormerInterpreter::statementBlock(int statement, size_t b0, size_t b1) {
  const int alias = m_statementAlias[static_cast<size_t>(statement)];
  const size_t t = static_cast<size_t>(alias >= 0 ? alias : statement);
  const FormerProgramStatement& st = m_program.statements[t];
  if (st.constant) return {nullptr, st.constantValue};
  if (m_column[t]) return {m_columns[t].data() + b0, 0};
  if (st.buffer >= 0) {
    // A line's column would hold exactly its float values.
    const float* f = m_buffers[static_cast<size_t>(st.buffer)].data() + b0;
    double* out = blockTemp();
    for (size_t i = 0; i < b1 - b0; ++i) out[i] = f[i];
    return {out, 0};
  }
  // A plain statement is evaluated here, once per block however often it is read.
  if (m_inlineStamp[t] != m_blockStamp) {
    m_inline[t] = evalBlock(st.root, b0, b1);
    m_inlineStamp[t] = m_blockStamp;
  }
  return m_inline[t];
}

FormerInterpreter::Operand FormerInterpreter::evalBlock(int node, size_t b0, size_t b1, double* into) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
  if (n.kind == kKindCall) {
    if (elementWise(n)) return callBlock(n, b0, b1);
    const int same = m_sameAs[static_cast<size_t>(node)];
    const FormerProgramNode& owner = same >= 0 ? m_program.nodes[static_cast<size_t>(same)] : n;
    return {m_calls[static_cast<size_t>(owner.callSlot)].y.data() + b0, 0};
  }
  if (n.kind >= 1000) {
    double s = 0;
    if (m_program.staticValue(n.value, s) || n.kind == kKindString) return {nullptr, s};
    if (n.kind == kKindStatementRef) return statementBlock(n.value.asInt(), b0, b1);
    return {leafColumn(n.value, b0, m_last) + b0, 0};
  }
  const size_t len = b1 - b0;
  const Operand l = evalBlock(n.left, b0, b1);
  if (n.kind == kKindNeg || n.kind == kKindNot) {
    const auto un = [&](double v) { return n.kind == kKindNeg ? formerNegate(v) : (v == 0 ? 1.0 : 0.0); };
    if (l.p == nullptr) return {nullptr, un(l.s)};
    double* out = into ? into : blockTemp();
    if (n.kind == kKindNeg)
      for (size_t i = 0; i < len; ++i) out[i] = l.p[i] == kInvalid ? kInvalid : -l.p[i];
    else
      for (size_t i = 0; i < len; ++i) out[i] = l.p[i] == 0 ? 1.0 : 0.0;
    return {out, 0};
  }
  const Operand r = evalBlock(n.right, b0, b1);
  if (l.p == nullptr && r.p == nullptr) return {nullptr, formerBinary(n.kind, l.s, r.s)};
  double* out = into ? into : blockTemp();
  // Three shapes (column-column, column-value, value-column), each without branches: the
  // operator is applied to every pair and invalid operands select the invalid value after, so
  // the loops vectorise.
  const auto loop = [&](auto op) {
    const auto f = [&](double a, double b) {
      const double v = op(a, b);
      return ((a == kInvalid) | (b == kInvalid)) ? kInvalid : v;
    };
    if (l.p != nullptr && r.p != nullptr) {
      const double* x = l.p;
      const double* y = r.p;
      for (size_t i = 0; i < len; ++i) out[i] = f(x[i], y[i]);
    } else if (l.p != nullptr) {
      const double* x = l.p;
      const double b = r.s;
      for (size_t i = 0; i < len; ++i) out[i] = f(x[i], b);
    } else {
      const double a = l.s;
      const double* y = r.p;
      for (size_t i = 0; i < len; ++i) out[i] = f(a, y[i]);
    }
  };
  switch (n.kind) {
    case kKindAdd: loop([](double a, double b) { return a + b; }); break;
    case kKindSub: loop([](double a, double b) { return a - b; }); break;
    case kKindMul: loop([](double a, double b) { return a * b; }); break;
    case kKindDiv: loop([](double a, double b) { return b == 0 ? 0.0 : a / b; }); break;
    case kKindGt: loop([](double a, double b) { return a > b ? 1.0 : 0.0; }); break;
    case kKindLt: loop([](double a, double b) { return a < b ? 1.0 : 0.0; }); break;
    case kKindGe: loop([](double a, double b) { return a >= b ? 1.0 : 0.0; }); break;
    case kKindLe: loop([](double a, double b) { return a <= b ? 1.0 : 0.0; }); break;
    case kKindEq: loop([](double a, double b) { return a == b ? 1.0 : 0.0; }); break;
    case kKindAnd: loop([](double a, double b) { return ((a == 1.0) & (b == 1.0)) ? 1.0 : 0.0; }); break;
    case kKindOr: loop([](double a, double b) { return ((a == 1.0) | (b == 1.0)) ? 1.0 : 0.0; }); break;
    default: {
      const uint16_t k = n.kind;
      loop([k](double a, double b) { return formerBinary(k, a, b); });
    }
  }
  return {out, 0};
}

bool FormerInterpreter::elementWise(const FormerProgramNode& n) {
  switch (n.function) {
    case IF: case IFN: case MAX: case MIN: case POW: case CROSS: case REFDATE:
    case SIN: case COS: case TAN: case ASIN: case ACOS: case ATAN: case EXP: case LN: case LOG: case ABS: case SQRT:
      return formerArgCountError(n.function, n.args.size()) == 0;
    case REF: {
      // A fixed shift of a column that is kept whole.
      double N = 0;
      return formerArgCountError(n.function, n.args.size()) == 0 && m_program.staticValue(n.args[1], N) &&
             windowN(N) >= 0 && !m_program.staticValue(n.args[0], N) && n.args[0].kind != kKindString;
    }
    default: return false;
  }
}

FormerInterpreter::Operand FormerInterpreter::callBlock(const FormerProgramNode& n, size_t b0, size_t b1) {
  const size_t len = b1 - b0;
  const int fn = n.function;
  // Arguments as block operands; a value is spread over a block so the loops below have one shape.
  const auto A = [&](size_t k) -> const double* {
    const TypedValue& v = n.args[k];
    double s = 0;
    if (!m_program.staticValue(v, s) && v.kind != kKindString) {
      if (v.kind == kKindStatementRef) {
        if (fn == REF || fn == CROSS) return statementColumn(v.asInt()).data() + b0;
        const Operand o = statementBlock(v.asInt(), b0, b1);
        if (o.p != nullptr) return o.p;
        s = o.s;
      } else {
        return leafColumn(v, b0, m_last) + b0;
      }
    }
    double* t = blockTemp();
    std::fill(t, t + len, s);
    return t;
  };
  double* out = blockTemp();
  switch (fn) {
    case IF:
    case IFN: {
      const double* c = A(0);
      const double* a = A(1);
      const double* b = A(2);
      const bool ifn = fn == IFN;
      for (size_t i = 0; i < len; ++i) out[i] = (c[i] == 1.0) != ifn ? a[i] : b[i];
      break;
    }
    case MAX:
    case MIN:
    case POW: {
      const double* a = A(0);
      const double* b = A(1);
      if (fn == MAX)
        for (size_t i = 0; i < len; ++i) out[i] = std::max(a[i], b[i]);
      else if (fn == MIN)
        for (size_t i = 0; i < len; ++i) out[i] = std::min(a[i], b[i]);
      else
        for (size_t i = 0; i < len; ++i) out[i] = std::pow(a[i], b[i]);
      break;
    }
    case CROSS: {
      // The bar before the block: a column has it; a value is the same on every bar.
      const TypedValue& va = n.args[0];
      const TypedValue& vb = n.args[1];
      const double* a = A(0);
      const double* b = A(1);
      double s = 0;
      const bool sa = m_program.staticValue(va, s) || va.kind == kKindString;
      const bool sb = m_program.staticValue(vb, s) || vb.kind == kKindString;
      size_t i = 0;
      if (b0 == 0) {
        out[0] = 0;
        i = 1;
      } else {
        const double pa = sa ? a[0] : a[-1], pb = sb ? b[0] : b[-1];
        out[0] = (formerValid(pa, pb, a[0], b[0]) && pb > pa && !(b[0] > a[0])) ? 1.0 : 0.0;
        i = 1;
      }
      // A bar without a value on either side crosses nothing.
      for (; i < len; ++i)
        out[i] = (((a[i - 1] != kInvalid) & (b[i - 1] != kInvalid) & (a[i] != kInvalid) & (b[i] != kInvalid)) &&
                  b[i - 1] > a[i - 1] && !(b[i] > a[i]))
                     ? 1.0
                     : 0.0;
      break;
    }
    case REFDATE: {
      const double* x = A(0);
      std::copy(x, x + len, out);
      break;
    }
    case REF: {
      // The warm-up bars keep 0 like the column form; the shift reads the column from bar 0.
      double Nv = 0;
      m_program.staticValue(n.args[1], Nv);
      const size_t k = static_cast<size_t>(windowN(Nv));
      const double* x = A(0) - b0;  // indexed by bar: the argument column starts at bar 0
      const size_t w = static_cast<size_t>(n.warmUp);
      for (size_t i = 0; i < len; ++i) {
        const size_t a = b0 + i;
        out[i] = a + 1 < w ? 0.0 : x[a >= k ? a - k : 0];
      }
      break;
    }
    default: {
      const double* x = A(0);
      const auto each = [&](auto f) {
        for (size_t i = 0; i < len; ++i) out[i] = f(x[i]);
      };
      withMathsFunction(fn, each);
    }
  }
  return {out, 0};
}

void FormerInterpreter::runRecurrences() {
  // Each chain alone until every chain has the same number of bars left, then up to four side by
  // side, each shifted onto one range of indices (chains of a wavefront step run over different
  // slices): every chain keeps its own order of operations, so the values are those of the
  // one-at-a-time loop.
  size_t common = m_recurrences.front().t1 - m_recurrences.front().t0;
  for (const Recurrence& r : m_recurrences) common = std::min(common, r.t1 - r.t0);
  size_t base = m_recurrences.front().t1 - common;
  for (const Recurrence& r : m_recurrences) base = std::min(base, r.t1 - common);
  for (Recurrence& r : m_recurrences) {
    stepRecurrence(r, r.t0, r.t1 - common);
    const size_t shift = r.t1 - common - base;
    r.y += shift;
    if (r.x != nullptr) r.x += shift;
    if (r.xf != nullptr) r.xf += shift;
    if (r.xi != nullptr) r.xi += shift;
  }
  const size_t last = base + common;
  size_t k = 0;
  for (; k + 4 <= m_recurrences.size(); k += 4) lockstep<4>(&m_recurrences[k], base, last);
  switch (m_recurrences.size() - k) {
    case 3: lockstep<3>(&m_recurrences[k], base, last); break;
    case 2: lockstep<2>(&m_recurrences[k], base, last); break;
    case 1: stepRecurrence(m_recurrences[k], base, last); break;
    default: break;
  }
}

namespace {

// HHV/LLV of a fixed window by blocks of N bars: the running extreme from each block's start and
// the one to its end give any window's extreme with one comparison (no queue, no branches to
// mispredict). The definition's scan treats invalid and NaN values in its own way, so a range
// holding any of them is left to the queue (false).
bool extremes(const double* x, bool high, long N, size_t start, size_t last, double* y, std::vector<double>& scratch) {
  const size_t n = static_cast<size_t>(N);
  const size_t lo0 = formerWindowStart(start, N);
  const size_t base = lo0 - lo0 % n;
  for (size_t i = base; i < last; ++i)
    if (high ? !(x[i] < kInvalid) : x[i] != x[i]) return false;
  const size_t len = last - base;
  scratch.resize(2 * len);
  // Both runs are indexed from `base`.
  double* pre = scratch.data();
  double* suf = pre + len;
  const auto pick = [high](double a, double b) { return high ? (b > a ? b : a) : (b < a ? b : a); };
  for (size_t b0 = 0; b0 < len; b0 += n) {
    const size_t b1 = std::min(b0 + n, len);
    const double* v = x + base;
    double p = pre[b0] = v[b0];
    for (size_t i = b0 + 1; i < b1; ++i) pre[i] = p = pick(p, v[i]);
    double q = suf[b1 - 1] = v[b1 - 1];
    for (size_t i = b1 - 1; i-- > b0;) suf[i] = q = pick(q, v[i]);
  }
  for (size_t a = start; a < last; ++a) {
    const size_t lo = formerWindowStart(a, N);
    y[a] = lo % n == 0 ? pre[a - base] : pick(suf[lo - base], pre[a - base]);
  }
  return true;
}

}  // namespace

void FormerInterpreter::windowColumn(const FormerProgramNode& n, CallState& st, size_t from, size_t last) {
  const ArgView X = arg(n, 0, from, last);
  const ArgView NA = arg(n, 1, from, last);
  double* y = st.y.data();
  const size_t w = static_cast<size_t>(n.warmUp);
  const size_t start = std::max(from, w - 1);
  const int fn = n.function;
  // Bars before the argument's warm-up hold no values: no window reaches back past them (with
  // N = 0 the window starts there, as SUM's does).
  const size_t firstValid = static_cast<size_t>(std::max(m_program.argWarmUp(n.args[0]), 1)) - 1;
  const auto truth = [](double v) { return v != 0 && v != kInvalid; };
  if (X.p != nullptr && NA.isStatic) {
    const long N = windowN(NA.s);
    const double* x = X.p;
    if (fn == REF && N >= 0) {
      const size_t k = static_cast<size_t>(N);
      for (size_t a = start; a < last; ++a) y[a] = x[a >= k ? a - k : 0];
      return;
    }
    if (fn == COUNT && N >= 0 && start < last) {
      // Whole numbers: a sliding integer count is exact.
      const size_t k = static_cast<size_t>(N);
      long c = 0;
      for (size_t i = std::max(windowStart(start, N), firstValid); i < start; ++i) c += truth(x[i]);
      for (size_t a = start; a < last; ++a) {
        c += truth(x[a]);
        if (a > start && k > 0 && a >= k) c -= truth(x[a - k]);
        y[a] = static_cast<double>(c);
      }
      return;
    }
    if ((fn == HHV || fn == LLV) && N > 0 && start < last && extremes(x, fn == HHV, N, start, last, y, st.scratch)) return;
    if (fn >= AVEDEV && fn <= STD && N > 0) {
      m_windowStats.run(fn, x, static_cast<size_t>(N), start, last, y);
      return;
    }
  }
  // The window sums and counts slide when N is fixed; a per-bar N rescans like the definition.
  if ((fn == MA || fn == SUM || fn == EXPMEMA || fn == COUNT) && NA.isStatic) {
    const long N = windowN(NA.s);
    if (N < 0) {
      std::fill(y + start, y + last, 0.0);
      return;
    }
    const bool count = fn == COUNT;
    const auto val = [&](size_t i) { return count ? (truth(X.at(i)) ? 1.0 : 0.0) : X.at(i); };
    // Values that are not ordinary numbers (invalid, infinite) would wreck a sliding sum: while
    // one is inside the window the bar is summed the way the definition does.
    // Ordinary values slide with a compensated (Neumaier) sum, so a large value leaving the
    // window does not take the small ones' digits with it.
    const auto odd = [](double v) { return !(std::fabs(v) < 1e30); };
    const bool running = N == 0;  // a running sum adds in the definition's order: no rescans
    double s = 0, comp = 0;
    size_t odds = 0;
    long invalids = 0;  // invalid values in the window: the result is invalid while there are any
    const size_t lo0 = N == 0 ? w - 1 : windowStart(start, N);
    const auto add = [&](double v, double sign) {
      if (v == kInvalid) invalids += sign > 0 ? 1 : -1;
      const bool o = odd(v);
      if (running) {
        s += v;
      } else if (!o) {
        const double x = sign * v, t = s + x;
        comp += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
        s = t;
      }
      if (o) odds = sign > 0 ? odds + 1 : odds - 1;
    };
    for (size_t i = lo0; i <= start && start < last; ++i) add(val(i), 1);
    for (size_t a = start; a < last; ++a) {
      const size_t lo = N == 0 ? w - 1 : windowStart(a, N);
      if (a > start) {
        add(val(a), 1);
        if (N > 0 && a + 1 > static_cast<size_t>(N)) add(val(a - static_cast<size_t>(N)), -1);
      }
      if (invalids > 0) {
        y[a] = kInvalid;
        continue;
      }
      double sum = running ? s : s + comp;
      if (odds > 0 && !running) {
        sum = 0;
        for (size_t i = lo; i <= a; ++i) sum += val(i);
      }
      y[a] = fn == MA ? sum / static_cast<double>(a - lo + 1) : sum;
    }
    return;
  }
  if ((fn == HHV || fn == LLV || fn == HHVBARS || fn == LLVBARS) && NA.isStatic) {
    const long N = windowN(NA.s);
    if (N < 0) {
      std::fill(y + start, y + last, 0.0);
      return;
    }
    const bool high = fn == HHV || fn == HHVBARS;
    const bool bars = fn == HHVBARS || fn == LLVBARS;
    // Monotonic queue of bar indices; equal values keep the earliest bar in front.
    std::deque<size_t> q;
    size_t invalids = 0;
    const auto low = [&](size_t a) { return N == 0 ? w - 1 : windowStart(a, N); };
    const auto push = [&](size_t i) {
      const double x = X.at(i);
      if (x == kInvalid) ++invalids;
      while (!q.empty() && (high ? X.at(q.back()) < x : X.at(q.back()) > x)) q.pop_back();
      q.push_back(i);
    };
    if (start < last)
      for (size_t i = low(start); i < start; ++i) push(i);
    for (size_t a = start; a < last; ++a) {
      push(a);
      const size_t lo = low(a);
      if (a > start && lo > 0 && X.at(lo - 1) == kInvalid && low(a - 1) == lo - 1) --invalids;
      while (q.front() < lo) q.pop_front();
      if (fn == HHV && invalids > 0) {
        // An invalid value in the window is replaced by any later one, as the scan does it.
        double best = X.at(lo);
        for (size_t i = lo + 1; i <= a; ++i)
          if (best == kInvalid || X.at(i) > best) best = X.at(i);
        y[a] = best;
      } else {
        y[a] = bars ? static_cast<double>(a - q.front()) : X.at(q.front());
      }
    }
    return;
  }
  for (size_t a = start; a < last; ++a) {
    const long N = windowN(NA.at(a));
    if (N < 0) {
      y[a] = 0;
      continue;
    }
    const size_t lo = std::max(windowStart(a, N), firstValid);
    const double m = static_cast<double>(a - lo + 1);
    // The averages, sums and statistics of a window holding an invalid value are invalid.
    const auto holdsInvalid = [&] {
      for (size_t i = lo; i <= a; ++i)
        if (X.at(i) == kInvalid) return true;
      return false;
    };
    if (fn != COUNT && fn != REF && fn != BACKSET && (fn < HHV || fn > LLVBARS) && holdsInvalid()) {
      y[a] = kInvalid;
      continue;
    }
    switch (fn) {
      case MA:
      case SUM:
      case EXPMEMA: {
        double s = 0;
        for (size_t i = lo; i <= a; ++i) s += X.at(i);
        y[a] = fn == MA ? s / m : s;
        break;
      }
      case COUNT: {
        double c = 0;
        for (size_t i = lo; i <= a; ++i) c += truth(X.at(i)) ? 1 : 0;
        y[a] = c;
        break;
      }
      case REF: y[a] = X.at(a >= static_cast<size_t>(N) ? a - static_cast<size_t>(N) : 0); break;
      case HHV:
      case LLV:
      case HHVBARS:
      case LLVBARS: {
        size_t at = lo;
        double best = X.at(lo);
        for (size_t i = lo + 1; i <= a; ++i) {
          const double x = X.at(i);
          const bool better = fn == HHV ? (best == kInvalid || x > best)
                                        : (fn == HHVBARS ? x > best : x < best);
          if (better) {
            best = x;
            at = i;
          }
        }
        y[a] = (fn == HHVBARS || fn == LLVBARS) ? static_cast<double>(a - at) : best;
        break;
      }
      case AVEDEV:
      case DEVSQ:
      case VARP:
      case VAR:
      case STDP:
      case STD: {
        double s = 0;
        for (size_t i = lo; i <= a; ++i) s += X.at(i);
        const double mean = s / m;
        double d = 0;
        for (size_t i = lo; i <= a; ++i) {
          const double e = X.at(i) - mean;
          d += fn == AVEDEV ? std::fabs(e) : e * e;
        }
        y[a] = fn == AVEDEV ? d / m
               : fn == DEVSQ ? d
               : fn == VARP  ? d / m
               : fn == STDP  ? std::sqrt(d / m)
               : fn == VAR   ? (m > 1 ? d / (m - 1) : 0)
                             : (m > 1 ? std::sqrt(d / (m - 1)) : 0);
        break;
      }
      case SLOPE:
      case FORCAST: {
        double s = 0;
        for (size_t i = lo; i <= a; ++i) s += X.at(i);
        const double mean = s / m;
        // Both take the least-squares line through the window: its index mean is exact.
        const double im = (static_cast<double>(a) + static_cast<double>(lo)) / 2;
        double num = 0, den = 0;
        for (size_t i = lo; i <= a; ++i) {
          num += (i - im) * (X.at(i) - mean);
          den += (i - im) * (i - im);
        }
        if (den == 0) den = 1;
        const double slope = num / den;
        y[a] = fn == SLOPE ? slope : mean + slope * (static_cast<double>(a) - im);
        break;
      }
      case BACKSET: {
        y[a] = 0;
        if (N < 1) break;
        const size_t to = std::min(a + static_cast<size_t>(N) - 1, last - 1);
        for (size_t j = a; j <= to; ++j)
          if (X.at(j) == 1.0) {
            y[a] = 1;
            break;
          }
        break;
      }
      default: y[a] = 0;
    }
  }
}

namespace {

template <typename R>
[[gnu::always_inline]] inline double recurrenceStep(const R& r, double prev, double x) {
  switch (r.form) {
    case R::Ema: return prev + r.alpha * (x - prev);
    case R::Sma: return (r.m * x + r.c * prev) / r.d;
    default: return (x + r.c * prev) / r.d;
  }
}

template <typename R>
[[gnu::always_inline]] inline double recurrenceInput(const R& r, size_t t) {
  return r.xf != nullptr ? static_cast<double>(r.xf[t]) : r.xi != nullptr ? r.xi[t] / r.scale : r.x[t];
}

// The argument's value at bar t as the leaf column would hold it.
inline double inputAt(const double* x, size_t t, double) { return x[t]; }
inline double inputAt(const float* x, size_t t, double) { return x[t]; }
inline double inputAt(const int32_t* x, size_t t, double scale) { return x[t] / scale; }

template <typename R, typename X>
void stepLoop(const R& r, const X* x, size_t from, size_t to) {
  double* y = r.y;
  double prev = y[from - 1];
  const double scale = r.scale;
  switch (r.form) {
    case R::Ema:
      for (size_t t = from; t < to; ++t) y[t] = prev = prev + r.alpha * (inputAt(x, t, scale) - prev);
      break;
    case R::Sma:
      for (size_t t = from; t < to; ++t) y[t] = prev = (r.m * inputAt(x, t, scale) + r.c * prev) / r.d;
      break;
    default:
      for (size_t t = from; t < to; ++t) y[t] = prev = (inputAt(x, t, scale) + r.c * prev) / r.d;
  }
}

// Side by side chains of one form reading one kind of input: no per-bar dispatch, and chains
// reading the same input (EMA(CLOSE,12) and EMA(CLOSE,26)) convert each bar once. Each chain's
// operations are those of stepLoop.
template <size_t K, typename R, typename X, bool Shared>
void typedLockstep(const R* r, size_t from, size_t to) {
  const X* x[K];
  double* y[K];
  double prev[K], a[K], m[K], c[K], d[K], scale[K];
  for (size_t k = 0; k < K; ++k) {
    if constexpr (std::is_same_v<X, float>) x[k] = r[k].xf;
    else if constexpr (std::is_same_v<X, int32_t>) x[k] = r[k].xi;
    else x[k] = r[k].x;
    y[k] = r[k].y;
    prev[k] = y[k][from - 1];
    a[k] = r[k].alpha;
    m[k] = r[k].m;
    c[k] = r[k].c;
    d[k] = r[k].d;
    scale[k] = r[k].scale;
  }
  const auto run = [&](auto step) {
    for (size_t t = from; t < to; ++t) {
      const double v0 = inputAt(x[0], t, scale[0]);
      for (size_t k = 0; k < K; ++k) y[k][t] = prev[k] = step(k, prev[k], Shared ? v0 : inputAt(x[k], t, scale[k]));
    }
  };
  switch (r[0].form) {
    case R::Ema: run([&](size_t k, double p, double v) { return p + a[k] * (v - p); }); break;
    case R::Sma: run([&](size_t k, double p, double v) { return (m[k] * v + c[k] * p) / d[k]; }); break;
    default: run([&](size_t k, double p, double v) { return (v + c[k] * p) / d[k]; }); break;
  }
}

template <size_t K, typename R, typename X>
bool tryTypedLockstep(const R* r, const X*, size_t from, size_t to) {
  bool shared = true;
  for (size_t k = 1; k < K; ++k) {
    if (r[k].form != r[0].form || (r[k].xf != nullptr) != (r[0].xf != nullptr) || (r[k].xi != nullptr) != (r[0].xi != nullptr))
      return false;
    shared = shared && r[k].x == r[0].x && r[k].xf == r[0].xf && r[k].xi == r[0].xi && r[k].scale == r[0].scale;
  }
  if (shared)
    typedLockstep<K, R, X, true>(r, from, to);
  else
    typedLockstep<K, R, X, false>(r, from, to);
  return true;
}

}  // namespace

void FormerInterpreter::stepRecurrence(const Recurrence& r, size_t from, size_t to) {
  if (from >= to) return;
  if (r.xf != nullptr)
    stepLoop(r, r.xf, from, to);
  else if (r.xi != nullptr)
    stepLoop(r, r.xi, from, to);
  else
    stepLoop(r, r.x, from, to);
}

template <size_t K>
void FormerInterpreter::lockstep(Recurrence* r, size_t from, size_t to) {
  if (from >= to) return;
  if (r[0].xf != nullptr ? tryTypedLockstep<K>(r, r[0].xf, from, to)
      : r[0].xi != nullptr ? tryTypedLockstep<K>(r, r[0].xi, from, to)
                           : tryTypedLockstep<K>(r, r[0].x, from, to))
    return;
  double prev[K];
  for (size_t k = 0; k < K; ++k) prev[k] = r[k].y[from - 1];
  for (size_t t = from; t < to; ++t)
    for (size_t k = 0; k < K; ++k) r[k].y[t] = prev[k] = recurrenceStep(r[k], prev[k], recurrenceInput(r[k], t));
}

void FormerInterpreter::callColumn(int node, size_t from, size_t last, std::vector<Recurrence>* defer) {
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(node)];
  CallState& st = m_calls[static_cast<size_t>(n.callSlot)];
  if (st.y.size() < last) growTo(st.y, last, m_want, 0.0);
  double* y = st.y.data();
  const int fn = n.function;
  if (const int bad = formerArgCountError(fn, n.args.size()); bad != 0) {
    m_diag.report(kDiagError, bad);
    std::fill(y + from, y + last, 0.0);
    return;
  }
  const size_t w = static_cast<size_t>(n.warmUp);
  const auto A = [&](size_t k) { return arg(n, k, from, last); };
  if (fn >= 2100 && fn <= 2168) {
    std::fill(y + from, y + std::max(from, std::min(last, w - 1)), fn == SMA ? kInvalid : 0.0);
    const size_t start = std::max(from, w - 1);
    switch (fn) {
      case EMA:
      case EXPMA:
      case SMA:
      case MEMA: {
        const ArgView X = seriesArg(n, 0, from, last), NA = A(1);
        const ArgView M = fn == SMA ? A(2) : ArgView{};
        const auto step = [&](size_t t) {
          const long N = windowN(NA.at(t));
          const double x = X.at(t);
          if (t + 1 == w) {
            if (fn == EXPMA || fn == SMA) {
              y[t] = x;
            } else if (N < 0 || (fn == MEMA && N == 0)) {
              y[t] = 0;
            } else {
              const size_t lo = windowStart(t, N);
              double s = 0;
              for (size_t i = lo; i <= t; ++i) s += X.at(i);
              y[t] = s / static_cast<double>(t - lo + 1);
            }
            return;
          }
          const double prev = y[t - 1];
          switch (fn) {
            case EMA: y[t] = N < 0 ? 0.0 : prev + 2.0 / (N + 1) * (x - prev); break;
            case EXPMA: y[t] = prev + 2.0 / (N + 1) * (x - prev); break;
            case SMA: {
              const double Nd = static_cast<double>(N), m = M.at(t);
              y[t] = N == 0 ? 0.0 : (m * x + (Nd - m) * prev) / Nd;
              break;
            }
            default: y[t] = N <= 0 ? 0.0 : (x + (N - 1) * prev) / N;
          }
        };
        size_t t0 = start;
        if (start < last && start + 1 == w) step(t0++);
        const long fixedN = NA.isStatic ? windowN(NA.s) : -1;
        if (NA.isStatic && (fn != SMA || M.isStatic) && (X.p != nullptr || X.f != nullptr || X.xi != nullptr) &&
            (fn == EXPMA || (fn == EMA && fixedN >= 0) || (fn == SMA && fixedN != 0) || (fn == MEMA && fixedN > 0))) {
          // A fixed window: the same recurrences as tight loops over the column.
          Recurrence r;
          r.y = y;
          r.x = X.p;
          r.xf = X.f;
          r.xi = X.xi;
          r.scale = X.scale;
          r.t0 = std::min(t0, last);
          r.t1 = last;
          const double Nd = static_cast<double>(fixedN);
          if (fn == EMA || fn == EXPMA) {
            r.form = Recurrence::Ema;
            r.alpha = 2.0 / (fixedN + 1);
          } else if (fn == SMA) {
            r.form = Recurrence::Sma;
            r.m = M.s;
            r.c = Nd - M.s;
            r.d = Nd;
          } else {
            r.form = Recurrence::Mema;
            r.c = Nd - 1;
            r.d = Nd;
          }
          if (defer != nullptr)
            defer->push_back(r);
          else
            stepRecurrence(r, r.t0, last);
          return;
        }
        for (size_t t = t0; t < last; ++t) step(t);
        return;
      }
      case SAR: {
        const FormerBars* b = m_input->main();
        const ArgView s = A(0), NA = A(1), mx = A(2);
        const std::vector<double> sar =
            formerSar(*b, last, s.at(last - 1), static_cast<int>(windowN(NA.at(last - 1))), mx.at(last - 1));
        std::copy(sar.begin() + static_cast<std::ptrdiff_t>(start), sar.begin() + static_cast<std::ptrdiff_t>(std::max(start, last)),
                  y + start);
        return;
      }
      default: windowColumn(n, st, from, last); return;
    }
  }
  switch (fn) {
    case DMA: {
      const ArgView X = A(0), AA = A(1);
      for (size_t t = from; t < last; ++t) {
        if (t + 1 < w) {
          y[t] = 0;
        } else if (t + 1 == w) {
          y[t] = X.at(t);
        } else {
          double a = AA.at(t);
          if (a == kInvalid || std::fabs(std::trunc(a)) >= 1) a = 0;
          y[t] = (1 - a) * y[t - 1] + a * X.at(t);
        }
      }
      return;
    }
    case FILTER: {
      const ArgView X = A(0), NA = A(1);
      for (size_t t = from; t < last; ++t) {
        y[t] = 0;
        if (X.at(t) != 1.0) continue;
        const long N = windowN(NA.at(t));
        bool blocked = false;
        for (long k = 1; k <= N && static_cast<size_t>(k) <= t && !blocked; ++k) blocked = y[t - static_cast<size_t>(k)] == 1.0;
        y[t] = blocked ? 0.0 : 1.0;
      }
      return;
    }
    case WINNER: {
      const ArgView X = A(0);
      for (size_t t = from; t < last; ++t)
        y[t] = X.at(t) == kInvalid ? kInvalid : formerWinnerAt(*m_input->main(), m_input->capital * 10000.0, X.at(t), t);
      return;
    }
    case COST: {
      const ArgView P = A(0);
      std::vector<double> p(last);
      for (size_t i = 0; i < last; ++i) p[i] = P.at(i);
      const std::vector<double> c = formerCost(*m_input->main(), last, m_input->capital * 10000.0, p);
      std::copy(c.begin() + static_cast<std::ptrdiff_t>(from), c.end(), y + from);
      return;
    }
    case BARSCOUNT: {
      const ArgView X = A(0);
      // mark: the first bar with a valid value, found by a scan that never looks at bars twice.
      if (st.mark >= static_cast<long>(from)) st.mark = -1;
      for (size_t t = from; t < last; ++t) {
        if (st.mark < 0) {
          for (size_t f = 0; f <= t; ++f)
            if (X.at(f) != kInvalid) {
              st.mark = static_cast<long>(f);
              break;
            }
        }
        y[t] = st.mark < 0 ? 0.0 : static_cast<double>(static_cast<long>(t) - st.mark + 1);
      }
      return;
    }
    case BARSLAST:
    case BARSSINCE: {
      const ArgView X = A(0);
      long f = -1;
      if (from > 0 && y[from - 1] > 0) f = static_cast<long>(from) - static_cast<long>(y[from - 1]);
      for (size_t t = from; t < last; ++t) {
        // An invalid value is no condition that held.
        const double x = X.at(t);
        if (x != 0 && x != kInvalid && (fn == BARSLAST || f < 0)) f = static_cast<long>(t);
        y[t] = f < 0 ? 0.0 : static_cast<double>(static_cast<long>(t) - f + 1);
      }
      return;
    }
    case SUMBARS: {
      const ArgView X = A(0), AA = A(1);
      for (size_t a = from; a < last; ++a) {
        const double lim = AA.at(a);
        double s = 0;
        y[a] = 0;
        for (size_t f = a + 1; f-- > 0;) {
          // The history with values ends at an invalid one.
          if (X.at(f) == kInvalid) break;
          s += X.at(f);
          if (s >= lim) {
            y[a] = static_cast<double>(a - f + 1);
            break;
          }
        }
      }
      return;
    }
    case REFDATE: {
      const ArgView X = A(0);
      for (size_t t = from; t < last; ++t) y[t] = X.at(t);
      return;
    }
    case CROSS: {
      const ArgView a = A(0), b = A(1);
      for (size_t t = from; t < last; ++t)
        y[t] = (t > 0 && formerValid(a.at(t - 1), b.at(t - 1), a.at(t), b.at(t)) && b.at(t - 1) > a.at(t - 1) &&
                !(b.at(t) > a.at(t)))
                   ? 1.0
                   : 0.0;
      return;
    }
    case LONGCROSS: {
      const ArgView a = A(0), b = A(1), NA = A(2);
      for (size_t t = from; t < last; ++t) {
        const long N = windowN(NA.at(t));
        y[t] = 0;
        if (N < 1 || t < static_cast<size_t>(N) || b.at(t) > a.at(t) || !formerValid(a.at(t), b.at(t))) continue;
        bool all = true;
        // A bar without values does not count as one where B was above A.
        for (size_t j = t - static_cast<size_t>(N); j < t && all; ++j) all = formerValid(a.at(j), b.at(j)) && b.at(j) > a.at(j);
        y[t] = all ? 1.0 : 0.0;
      }
      return;
    }
    case EXIST:
    case EVERY:
    case LAST:
    case UPNDAY:
    case DOWNNDAY: {
      const ArgView X = A(0), NA = A(1);
      const ArgView B = fn == LAST ? A(2) : ArgView{};
      for (size_t a = from; a < last; ++a) {
        const long N = windowN(NA.at(a));
        double r = 0;
        if (fn == EXIST || fn == EVERY) {
          if (N >= 1 && a + 1 >= static_cast<size_t>(N)) {
            r = fn == EVERY ? 1 : 0;
            for (size_t j = a + 1 - static_cast<size_t>(N); j <= a; ++j) {
              const bool t = X.at(j) == 1.0;
              if (fn == EXIST && t) { r = 1; break; }
              if (fn == EVERY && !t) { r = 0; break; }
            }
          }
        } else if (fn == LAST) {
          const long bb = windowN(B.at(a));
          if (bb >= 1 && bb < N && a + 1 >= static_cast<size_t>(N)) {
            r = 1;
            for (size_t j = a + 1 - static_cast<size_t>(N); j <= a + 1 - static_cast<size_t>(bb); ++j)
              if (X.at(j) != 1.0) { r = 0; break; }
          }
        } else if (N >= 0 && a >= static_cast<size_t>(N)) {
          r = 1;
          for (size_t j = a - static_cast<size_t>(N); j < a; ++j) {
            const double p = X.at(j), q = X.at(j + 1);
            if (!formerValid(p, q) || (fn == UPNDAY ? !(p <= q) : !(p >= q))) { r = 0; break; }
          }
        }
        y[a] = r;
      }
      return;
    }
    case RETRUN: std::fill(y + from, y + last, -kInvalid); return;
    case IF:
    case IFN: {
      const ArgView c = A(0), a = A(1), b = A(2);
      const bool ifn = fn == IFN;
      for (size_t t = from; t < last; ++t) y[t] = (c.at(t) == 1.0) != ifn ? a.at(t) : b.at(t);
      return;
    }
    case MAX:
    case MIN:
    case POW: {
      const ArgView a = A(0), b = A(1);
      if (fn == MAX && a.p != nullptr && b.p == nullptr) {
        for (size_t t = from; t < last; ++t) y[t] = std::max(a.p[t], b.s);
      } else if (fn == MAX && a.p != nullptr && b.p != nullptr) {
        for (size_t t = from; t < last; ++t) y[t] = std::max(a.p[t], b.p[t]);
      } else {
        for (size_t t = from; t < last; ++t)
          y[t] = fn == MAX ? std::max(a.at(t), b.at(t)) : fn == MIN ? std::min(a.at(t), b.at(t)) : std::pow(a.at(t), b.at(t));
      }
      return;
    }
    case SIN: case COS: case TAN: case ASIN: case ACOS: case ATAN: case EXP: case LN: case LOG: case ABS: case SQRT: {
      const ArgView X = A(0);
      const auto each = [&](auto f) {
        if (X.p != nullptr)
          for (size_t t = from; t < last; ++t) y[t] = f(X.p[t]);
        else
          std::fill(y + from, y + last, f(X.s));
      };
      withMathsFunction(fn, each);
      return;
    }
    case ZIG:
    case PEAK:
    case PEAKBARS:
    case TROUGH:
    case TROUGHBARS: {
      const ArgView K = A(0), P = A(1);
      std::vector<double> k(last);
      for (size_t i = 0; i < last; ++i) k[i] = K.at(i);
      st.zig = formerZig(k, P.at(last - 1));
      if (fn == ZIG) {
        std::copy(st.zig.line.begin() + static_cast<std::ptrdiff_t>(from), st.zig.line.end(), y + from);
        return;
      }
      const ArgView M = A(2);
      const bool peak = fn == PEAK || fn == PEAKBARS;
      for (size_t a = from; a < last; ++a) {
        const int at = formerTurningPoint(st.zig, a, static_cast<int>(windowN(M.at(a))), peak);
        y[a] = at < 0 ? kInvalid
               : (fn == PEAK || fn == TROUGH) ? st.zig.line[static_cast<size_t>(at)]
                                              : static_cast<double>(a - static_cast<size_t>(at));
      }
      return;
    }
    default: std::fill(y + from, y + last, 0.0); return;
  }
}

void FormerInterpreter::drawColumn(const FormerProgramStatement& st, size_t out, size_t from, size_t last) {
  std::vector<FormerDrawRecord>& rec = m_records[out];
  growTo(rec, last, m_want, FormerDrawRecord{});
  std::fill(rec.begin() + static_cast<std::ptrdiff_t>(from), rec.end(), FormerDrawRecord{});
  const FormerProgramNode& n = m_program.nodes[static_cast<size_t>(st.root)];
  if (const int bad = formerArgCountError(n.function, n.args.size()); bad != 0) {
    m_diag.report(kDiagError, bad);
    return;
  }
  const size_t start = std::max(from, static_cast<size_t>(st.warmUp) - 1);
  std::vector<ArgView> args;
  for (size_t k = 0; k < n.args.size(); ++k) args.push_back(arg(n, k, from, last));
  for (size_t i = start; i < last; ++i) {
    FormerDrawRecord& r = rec[i];
    switch (n.function) {
      case DRAWTEXT:
      case DRAWICON:
        r.flag = args[0].at(i) == 1.0 ? 1 : 0;
        r.setPrice(static_cast<float>(args[1].at(i)));
        break;
      case STICKLINE:
        r.flag = static_cast<uint8_t>((args[0].at(i) == 1.0 ? 1 : 0) + 0x10);
        r.setPrice(static_cast<float>(args[1].at(i)));
        r.setPrice2(static_cast<float>(args[2].at(i)));
        break;
      default: {
        const size_t pairs = std::min<size_t>((args.size() - 1) / 2, 7);
        for (size_t j = 0; j < pairs; ++j) {
          if (args[2 * j + 1].at(i) != 0) {
            r.flag = static_cast<uint8_t>(j + 1);
            r.setPrice(static_cast<float>(args[0].at(i)));
            r.setColour(static_cast<int32_t>(args[2 * j + 2].at(i)));
            break;
          }
        }
      }
    }
  }
}

void FormerInterpreter::specialMode(size_t from, size_t last) {
  // The minute and tick charts: price and the day's volume-weighted average price.
  std::vector<size_t> visible;
  for (size_t i = 0; i < m_program.outputs.size(); ++i)
    if (!(m_program.outputs[i].kind & kOutHidden)) visible.push_back(i);
  if (visible.size() < 2) return;
  const FormerBars& b = *m_input->main();
  const double div = b.priceScale();
  const auto newDay = [&](size_t i) {
    if (i == 0) return true;
    if (m_mode == FormerMode::FenShiTu) return m_input->minutesPerDay > 0 && i % static_cast<size_t>(m_input->minutesPerDay) == 0;
    const int32_t d0 = chinaDateNumber(b.time[i - 1]), d1 = chinaDateNumber(b.time[i]);
    return d0 % 10000 != d1 % 10000;
  };
  size_t dayStart = from;
  while (!newDay(dayStart)) --dayStart;
  std::vector<float>& price = m_buffers[visible[0]];
  std::vector<float>& avg = m_buffers[visible[1]];
  double pv = 0, vol = 0;
  for (size_t i = dayStart; i < last; ++i) {
    if (i > dayStart && newDay(i)) pv = vol = 0;
    const double p = b.close[i] / div;
    pv += p * b.volume[i];
    vol += b.volume[i];
    if (i >= from) {
      price[i] = static_cast<float>(p);
      avg[i] = static_cast<float>(vol > 0 ? pv / vol : p);
    }
  }
}

}  // namespace qz
