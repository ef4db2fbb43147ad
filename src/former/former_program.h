#pragma once
// A compiled block unpacked for evaluation: the trees as node indices, each call's argument
// entries, the warm-up lengths, which statements are constant and which get a buffer, and the
// output descriptors. Both evaluators (the column interpreter and the literal tree walk) start
// from the same program, so they agree on everything except how the values are computed.
#include "former/former_code.h"
#include "former/former_diagnostics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// Function identifiers the evaluators switch on.
namespace former_fn {
inline constexpr int MA = 2100, EMA = 2101, EXPMEMA = 2103, SMA = 2104, MEMA = 2105, REF = 2106, EXPMA = 2107;
inline constexpr int SUM = 2120, COUNT = 2121, HHV = 2122, LLV = 2123, HHVBARS = 2124, LLVBARS = 2125;
inline constexpr int SAR = 2126, BACKSET = 2128, AVEDEV = 2161, DEVSQ = 2162, VARP = 2163, VAR = 2164;
inline constexpr int STDP = 2165, STD = 2166, FORCAST = 2167, SLOPE = 2168, DMA = 2171, WINNER = 2172;
inline constexpr int COST = 2173, BARSCOUNT = 2181, SUMBARS = 2182, FILTER = 2183, REFDATE = 2184;
inline constexpr int BARSLAST = 2185, BARSSINCE = 2186, BARSLASTCOUNT = 2187, ZIG = 2188, PEAK = 2189;
inline constexpr int PEAKBARS = 2190, TROUGH = 2191, TROUGHBARS = 2192, CROSS = 2200, LONGCROSS = 2201;
inline constexpr int EXIST = 2202, EVERY = 2203, LAST = 2204, UPNDAY = 2206, DOWNNDAY = 2207, RETRUN = 2208;
inline constexpr int IF = 2300, IFN = 2301, MAX = 2302, MIN = 2303, SIN = 2401, COS = 2402, TAN = 2403;
inline constexpr int ASIN = 2404, ACOS = 2405, ATAN = 2406, EXP = 2407, LN = 2408, LOG = 2409, ABS = 2410;
inline constexpr int SQRT = 2411, POW = 2412, DRAWTEXT = 2500, DRAWICON = 2501, STICKLINE = 2502, PARTLINE = 2503;
}  // namespace former_fn

// The special modes chosen by the formula name.
enum class FormerMode { Normal, Macd, VolFs, FenShiTu, Tick };

// Output descriptor flags.
inline constexpr uint8_t kAttrColour = 1, kAttrThickness = 2, kAttrStyle = 4, kAttrSignal = 32;
inline constexpr uint8_t kOutBoolean = 1, kOutHidden = 2, kOutDrawing = 8;

struct FormerOutputDescriptor {
  uint8_t attrFlags = 0;
  int statement = -1;
  int colourSlot = -1;      // palette position; -1 automatic
  int32_t colour = -1;      // explicit 0x00BBGGRR, -1 none
  int32_t thickness = 0;    // thickness, or the signal code with kAttrSignal
  int32_t style = 0;
  bool usesSar = false;
  uint8_t kind = 0;
  std::string name;         // the line's name (GBK), empty for unnamed lines
};

struct FormerProgramNode {
  uint16_t kind = 0;
  TypedValue value{};       // leaves
  int left = -1, right = -1;  // operators: node indices
  int function = 0;         // calls
  std::vector<TypedValue> args;
  int warmUp = 1;           // calls: W of the call
  int callSlot = -1;        // calls: index of the call-site cache
};

struct FormerProgramStatement {
  int root = -1;
  uint8_t kind = kLineVariable;
  int warmUp = 1;
  bool constant = false;
  double constantValue = 0;
  bool hasCall = false;     // its own tree holds a call
  bool usesSar = false;
  int buffer = -1;          // descriptor index, -1 when evaluated on demand
  int drawFunction = 0;     // DRAWTEXT.. when the root is such a call
};

class FormerProgram {
public:
  // Unpacks `code`; false when the block's trees are unusable (a reference forwards, an address
  // that names no node). `params` are the six current parameter values.
  bool build(const FormerCode& code, const std::array<float, 6>& params, FormerDiagnostics& diag);

  std::vector<FormerProgramNode> nodes;
  std::vector<FormerProgramStatement> statements;
  std::vector<FormerOutputDescriptor> outputs;
  std::array<float, 6> params{};
  int callCount = 0;
  // How many bars before a change the look-ahead calls can rewrite; -1 for all of them.
  long lookBack = 0;

  // A number, parameter or constant statement used as an argument: its value, else nullopt.
  bool staticValue(const TypedValue& v, double& out) const;
  // The W of an argument entry.
  int argWarmUp(const TypedValue& v) const;
  // The first bar whose values can change when bars from `end` on change. Most functions read
  // only their bar and the ones before it; BACKSET rewrites the N-1 bars before a new signal,
  // and the zigzag family (and SAR, ZIG with arguments that vary by bar) can rewrite any bar.
  size_t firstChangedBar(size_t end) const;

private:
  double evalConstant(int node) const;
  bool treeIsConstant(int node) const;
  int warmUpOf(int node, FormerDiagnostics& diag);
  void addLookBack(const FormerProgramNode& call);
};

// Evaluation of the operators on doubles; shared so that both evaluators round alike.
double formerBinary(uint16_t kind, double l, double r);
inline bool formerTrue(double v) { return v == 1.0; }
inline constexpr double kInvalid = static_cast<double>(kFormerInvalid);
// True when none of the values is the invalid marker.
template <class... V>
inline bool formerValid(V... v) {
  return ((v != kInvalid) && ...);
}
// Minus keeps a missing value missing: -DRAWNULL is no number a pane could scale to.
inline double formerNegate(double v) { return v == kInvalid ? kInvalid : -v; }

}  // namespace qz

namespace qz {
// The diagnostic code for a call of `function` with `count` arguments that no rule accepts
// (100 for an identifier without a rule); 0 when the call is well formed.
int formerArgCountError(int function, size_t count);
}  // namespace qz
