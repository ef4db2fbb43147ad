/*
 * Turns compiled formula code into a FormerProgram that evaluators walk. build copies the node
 * tree and rejects child links that do not point forward and references that do not name earlier
 * statements. For each statement it then computes the warm-up, folds constant trees to a value,
 * and creates an output descriptor. Finally it computes lookBack, which firstChangedBar uses to
 * decide where recalculation must start after new bars arrive. The file also defines binary
 * operator semantics and the argument-count error code of each function.
 */
#include "former/former_program.h"

#include "platform/diag_log.h"

#include <algorithm>
#include <cmath>

namespace qz {

// An invalid operand makes the result invalid; division by zero yields 0; And and Or treat only
// exactly 1.0 as true, so And(2, 1) is 0.
double formerBinary(uint16_t kind, double l, double r) {
  if (l == kInvalid || r == kInvalid) return kInvalid;
  switch (kind) {
    case kKindAdd: return l + r;
    case kKindSub: return l - r;
    case kKindMul: return l * r;
    case kKindDiv: return r == 0 ? 0.0 : l / r;
    case kKindAnd: return (l == 1.0 && r == 1.0) ? 1.0 : 0.0;
    case kKindOr: return (l == 1.0 || r == 1.0) ? 1.0 : 0.0;
    case kKindEq: return l == r ? 1.0 : 0.0;
    case kKindGt: return l > r ? 1.0 : 0.0;
    case kKindLt: return l < r ? 1.0 : 0.0;
    case kKindGe: return l >= r ? 1.0 : 0.0;
    case kKindLe: return l <= r ? 1.0 : 0.0;
    default: return 0.0;
  }
}

// A negative lookBack means everything must be recalculated; once it is -1 no later call changes
// it.
void FormerProgram::addLookBack(const FormerProgramNode& n) {
  using namespace former_fn;
  if (lookBack < 0) return;
  double v = 0;
  switch (n.function) {
    case BACKSET:
      // A signal at bar t sets bars t-N+1..t; chained BACKSETs reach back further, so they add up.
      if (n.args.size() >= 2 && staticValue(n.args[1], v)) {
        // N is truncated, e.g. 3.7 gives 3 and adds 2 bars; N of 1 or less adds nothing, and two
        // BACKSETs with N=5 add 8 in all.
        const double N = std::trunc(v);
        if (N > 1) lookBack = N > 1e8 ? -1 : lookBack + static_cast<long>(N) - 1;
      } else {
        lookBack = -1;
      }
      break;
    case SAR:
      // Its step, N and maximum are taken at the last bar: only fixed ones keep earlier bars.
      for (const TypedValue& a : n.args)
        if (!staticValue(a, v)) lookBack = -1;
      break;
    case ZIG: case PEAK: case PEAKBARS: case TROUGH: case TROUGHBARS:
      // A new bar can fix a turning point far back, or move the walk's start to a new extreme.
      lookBack = -1;
      break;
    default: break;
  }
}

namespace {

// Only these windows accept N=0 without the N=0 error being reported.
bool zeroWindowAllowed(int fn) {
  using namespace former_fn;
  return fn == SUM || fn == COUNT || fn == HHV || fn == LLV || fn == HHVBARS || fn == LLVBARS;
}

}  // namespace

// Only numbers, parameter slots 0..5 and constant statements have a fixed value; for anything else
// it returns false and leaves out untouched.
bool FormerProgram::staticValue(const TypedValue& v, double& out) const {
  switch (v.kind) {
    case kKindNumber: out = v.asNumber(); return true;
    case kKindParam: {
      const int slot = v.asInt();
      if (slot < 0 || slot >= 6) return false;
      out = params[static_cast<size_t>(slot)];
      return true;
    }
    case kKindStatementRef: {
      const int s = v.asInt();
      if (s < 0 || static_cast<size_t>(s) >= statements.size() || !statements[static_cast<size_t>(s)].constant) return false;
      out = statements[static_cast<size_t>(s)].constantValue;
      return true;
    }
    default: return false;
  }
}

// Non-reference arguments and out-of-range references count as warm-up 1.
int FormerProgram::argWarmUp(const TypedValue& v) const {
  if (v.kind != kKindStatementRef) return 1;
  const int s = v.asInt();
  if (s < 0 || static_cast<size_t>(s) >= statements.size()) return 1;
  return statements[static_cast<size_t>(s)].warmUp;
}

// Kinds below 1000 are operators, and a unary one has right < 0; bar-info codes 0 and 100 are the
// only constant bar data.
bool FormerProgram::treeIsConstant(int n) const {
  const FormerProgramNode& node = nodes[static_cast<size_t>(n)];
  if (node.kind < 1000) return treeIsConstant(node.left) && (node.right < 0 || treeIsConstant(node.right));
  switch (node.kind) {
    case kKindNumber:
    case kKindParam: return true;
    case kKindStatementRef: return statements[static_cast<size_t>(node.value.asInt())].constant;
    case kKindBarInfo: return node.value.asInt() == 0 || node.value.asInt() == 100;
    default: return false;  // calls, series and outside data
  }
}

// Expects a tree treeIsConstant accepted. An invalid left operand returns before the right side is
// evaluated; bar-info 100 folds to invalid and 0 folds to 0.
double FormerProgram::evalConstant(int n) const {
  const FormerProgramNode& node = nodes[static_cast<size_t>(n)];
  if (node.kind == kKindNeg) return formerNegate(evalConstant(node.left));
  if (node.kind == kKindNot) return evalConstant(node.left) == 0 ? 1.0 : 0.0;
  if (node.kind < 1000) {
    const double l = evalConstant(node.left);
    if (l == kInvalid) return kInvalid;
    return formerBinary(node.kind, l, evalConstant(node.right));
  }
  if (node.kind == kKindBarInfo) return node.value.asInt() == 100 ? kInvalid : 0.0;
  double v = 0;
  staticValue(node.value, v);
  return v;
}

// Operators take the larger warm-up of their children and references take their statement's; only
// call nodes reach the store into node.warmUp below.
int FormerProgram::warmUpOf(int n, FormerDiagnostics& diag) {
  FormerProgramNode& node = nodes[static_cast<size_t>(n)];
  if (node.kind < 1000) {
    const int l = warmUpOf(node.left, diag);
    return node.right < 0 ? l : std::max(l, warmUpOf(node.right, diag));
  }
  if (node.kind == kKindStatementRef) return argWarmUp(node.value);
  if (node.kind != kKindCall) return 1;
  const int fn = node.function;
  int w = 1;
  // CROSS needs one bar more than its slower input, e.g. inputs with warm-ups 1 and 5 give 6.
  if (fn == former_fn::CROSS) {
    for (size_t k = 0; k < 2 && k < node.args.size(); ++k) w = std::max(w, argWarmUp(node.args[k]));
    w += 1;
  } else if (fn >= 2170) {
    for (const TypedValue& a : node.args)
      if (a.kind == kKindStatementRef) w = std::max(w, argWarmUp(a));
  } else if (fn >= 2100 && fn <= 2168) {
    int p = 1;
    if (fn == former_fn::SMA) {
      p = 2;
    } else if (fn == former_fn::EXPMA) {
      p = 1;
    } else if (node.args.size() >= 2) {
      double nv = 0;
      if (staticValue(node.args[1], nv)) {
        const double t = std::trunc(nv);
        const int windowN = (t > 100000000.0) ? 100000000 : (t < 0 ? -1 : static_cast<int>(t));
        if (windowN == 0) {
          if (!zeroWindowAllowed(fn)) diag.report(kDiagError, 140, "N=0");
          p = 1;
        } else {
          p = std::max(windowN, 1);
        }
        if (fn == former_fn::REF && windowN >= 0) p = windowN + 1;
      }
    }
    const int c = node.args.empty() ? 1 : argWarmUp(node.args[0]);
    // The window stacks on a referenced input's own warm-up, e.g. MA(X,5) with X warming up in 3
    // bars gives 5+3-1=7.
    w = (node.args.size() >= 1 && node.args[0].kind == kKindStatementRef && c > 1) ? p + c - 1 : p;
  }
  node.warmUp = w;
  return w;
}

// With end 100 and lookBack 4 recalculation starts at 96; a negative lookBack or one past end
// gives 0.
size_t FormerProgram::firstChangedBar(size_t end) const {
  if (lookBack < 0) return 0;
  return end > static_cast<size_t>(lookBack) ? end - static_cast<size_t>(lookBack) : 0;
}

// All program state is reset first, so build can be called again; on false the program is left
// partly built.
bool FormerProgram::build(const FormerCode& code, const std::array<float, 6>& paramValues, FormerDiagnostics& diag) {
  params = paramValues;
  lookBack = 0;
  nodes.assign(static_cast<size_t>(code.nodeCount()), FormerProgramNode{});
  statements.clear();
  outputs.clear();
  callCount = 0;
  for (int i = 0; i < code.nodeCount(); ++i) {
    const ExprNode e = code.node(i);
    FormerProgramNode& n = nodes[static_cast<size_t>(i)];
    n.kind = e.kind;
    if (e.isOperator()) {
      n.left = code.nodeIndexAt(e.first());
      if (n.left < 0) return false;
      if (!e.isUnary()) {
        n.right = code.nodeIndexAt(e.second());
        if (n.right < 0) return false;
      }
    } else if (e.kind == kKindCall) {
      n.function = e.functionId();
      // Arguments are copied only when the recorded range lies inside the code's argument table;
      // otherwise the call has none.
      if (e.firstArg() >= 0 && e.lastArg() >= e.firstArg() && e.lastArg() < code.argCount())
        for (int a = e.firstArg(); a <= e.lastArg(); ++a) n.args.push_back(code.arg(a));
      // Calls are numbered consecutively so each call site gets its own cache slot in an
      // evaluator.
      n.callSlot = callCount++;
    } else {
      n.value = e.value();
    }
  }
  // Children come after their parent in pre-order; a child index at or before it would loop.
  for (size_t i = 0; i < nodes.size(); ++i)
    if ((nodes[i].left >= 0 && static_cast<size_t>(nodes[i].left) <= i) ||
        (nodes[i].right >= 0 && static_cast<size_t>(nodes[i].right) <= i))
      return false;

  for (int s = 0; s < code.lineCount(); ++s) {
    const FormerLine line = code.line(s);
    FormerProgramStatement st;
    st.root = code.nodeIndexAt(line.root);
    st.kind = line.kind;
    if (st.root < 0) return false;
    // Every reference, in the tree or among call arguments, must name an earlier statement.
    bool refsOk = true;
    // A reference must name a statement before s, which also rules out self-reference.
    const auto checkRef = [&](const TypedValue& v) {
      if (v.kind == kKindStatementRef && (v.asInt() < 0 || v.asInt() >= s)) refsOk = false;
    };
    // An explicit stack walks the statement's whole tree so every node's references and calls are
    // seen.
    std::vector<int> stack{st.root};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      const FormerProgramNode& node = nodes[static_cast<size_t>(n)];
      if (node.left >= 0) stack.push_back(node.left);
      if (node.right >= 0) stack.push_back(node.right);
      if (node.kind == kKindCall) {
        st.hasCall = true;
        if (node.function == former_fn::SAR) st.usesSar = true;
        for (const TypedValue& a : node.args) checkRef(a);
      } else if (node.kind >= 1000) {
        checkRef(node.value);
      }
    }
    if (!refsOk) return false;
    statements.push_back(st);
    FormerProgramStatement& cur = statements.back();
    // The statement is pushed before its warm-up and constant folding; both read only earlier
    // statements, which are already complete.
    cur.warmUp = warmUpOf(cur.root, diag);
    cur.constant = treeIsConstant(cur.root);
    if (cur.constant) cur.constantValue = evalConstant(cur.root);
    const FormerProgramNode& root = nodes[static_cast<size_t>(cur.root)];
    // Only a drawing call at the root of a statement marks it as a drawing.
    if (root.kind == kKindCall && root.function >= former_fn::DRAWTEXT && root.function <= former_fn::PARTLINE)
      cur.drawFunction = root.function;
    // Non-output statements that contain a call also get a hidden buffer; cur.buffer links the
    // statement to its descriptor.
    if (cur.kind == kLineOutput || cur.hasCall) {
      FormerOutputDescriptor d;
      d.statement = s;
      d.usesSar = cur.usesSar;
      if (cur.kind != kLineOutput) d.kind |= kOutHidden;
      if (cur.drawFunction != 0) d.kind |= kOutDrawing;
      d.name = std::string(code.poolString(line.namePoolOffset()));
      if (cur.kind == kLineOutput && line.firstAttr >= 0 && line.lastAttr >= line.firstAttr && line.lastAttr < code.attrCount()) {
        for (int a = line.firstAttr; a <= line.lastAttr; ++a) {
          const LineAttr attr = code.attr(a);
          switch (attr.kind) {
            case kKindColour: d.attrFlags |= kAttrColour; d.colour = attr.value; break;
            case kKindThickness: d.attrFlags |= kAttrThickness; d.thickness = attr.value; break;
            case kKindStyle: d.attrFlags |= kAttrStyle; d.style = attr.value; break;
            // The signal attribute stores its value in thickness and marks the output as boolean.
            case kKindSignal: d.attrFlags |= kAttrSignal; d.thickness = attr.value; d.kind |= kOutBoolean; break;
            default: break;
          }
        }
      }
      cur.buffer = static_cast<int>(outputs.size());
      outputs.push_back(d);
    }
  }
  // After the statements: a constant statement as an argument is a fixed value.
  for (const FormerProgramNode& n : nodes)
    if (n.kind == kKindCall) addLookBack(n);
  return true;
}

}  // namespace qz

namespace qz {

// Returns 0 when the argument count is accepted, otherwise the error code of the function's group,
// e.g. SMA with 2 arguments gives 116; RETRUN accepts any count and an unknown function gives 100.
int formerArgCountError(int fn, size_t n) {
  using namespace former_fn;
  switch (fn) {
    case SMA: return n == 3 ? 0 : 116;
    case MA: case EMA: case EXPMEMA: case MEMA: case REF: case EXPMA: case SUM: case COUNT: case HHV: case LLV:
    case HHVBARS: case LLVBARS: case BACKSET: case AVEDEV: case DEVSQ: case VARP: case VAR: case STDP: case STD:
    case FORCAST: case SLOPE: return n >= 2 ? 0 : 113;
    case SAR: return n >= 3 ? 0 : 113;
    case CROSS: return n == 2 ? 0 : 119;
    case LONGCROSS: return n == 3 ? 0 : 119;
    case DMA: return n == 2 ? 0 : 120;
    case WINNER: case COST: return n == 1 ? 0 : 123;
    case BARSCOUNT: case BARSLAST: case BARSSINCE: return n == 1 ? 0 : 124;
    case SUMBARS: case REFDATE: case EXIST: case EVERY: case UPNDAY: case DOWNNDAY: case FILTER: return n == 2 ? 0 : 125;
    case LAST: return n == 3 ? 0 : 126;
    case IF: case IFN: return n == 3 ? 0 : 127;
    case MAX: case MIN: case POW: return n == 2 ? 0 : 127;
    case SIN: case COS: case TAN: case ASIN: case ACOS: case ATAN: case EXP: case LN: case LOG: case ABS: case SQRT:
      return n == 1 ? 0 : 128;
    case ZIG: return n == 2 ? 0 : 130;
    case PEAK: case PEAKBARS: case TROUGH: case TROUGHBARS: return n == 3 ? 0 : 130;
    case RETRUN: return 0;
    case DRAWTEXT: case DRAWICON: return n >= 2 ? 0 : 131;
    case STICKLINE: return n >= 3 ? 0 : 131;
    case PARTLINE: return n >= 3 ? 0 : 131;
    default: return 100;
  }
}

}  // namespace qz
