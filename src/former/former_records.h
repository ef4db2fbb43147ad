#pragma once
// The packed records of a compiled formula block and the value kinds they carry.
//
// Every record is copied whole with memcpy (fields may be unaligned); the payload accessors read
// and write little-endian fields at fixed positions so callers never bind references into them.
#include "platform/packed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qz {

// The largest 32-bit float: the value of a free parameter slot and the interpreter's "invalid".
inline constexpr float kFormerInvalid = 3.4028235e38f;

// Value and node kinds. Below 1000: operator nodes, numbered like the tokens that make them.
enum FormerKind : uint16_t {
  kKindMul = 42,
  kKindAdd = 43,
  kKindSub = 45,
  kKindDiv = 47,
  kKindAnd = 260,
  kKindOr = 261,
  kKindEq = 262,
  kKindGt = 263,
  kKindLt = 264,
  kKindGe = 265,
  kKindLe = 266,
  kKindNeg = 267,
  kKindNot = 268,
  kKindNumber = 1000,
  kKindStatementRef = 1002,
  kKindCall = 1003,
  kKindParam = 1004,
  kKindString = 1005,
  kKindSeries = 1006,
  kKindBarInfo = 1008,
  kKindIndexMone = 1009,
  kKindStyle = 1010,
  kKindSignal = 1011,
  kKindThickness = 1012,
  kKindRealField = 1013,
  kKindFinance = 1014,
  kKindColour = 1016,
  kKindComposite = 1017,
};

// Statement kinds.
inline constexpr uint8_t kLineVariable = 2;
inline constexpr uint8_t kLineOutput = 10;

// Table maxima of one compiled formula.
inline constexpr int kMaxFormerLines = 340;
inline constexpr int kMaxFormerArgs = 1300;
inline constexpr int kMaxFormerAttrs = 420;
inline constexpr size_t kMaxFormerPool = 65535;  // the pool length is a 16-bit field
inline constexpr size_t kMaxFormerNodes = 65535;  // so is the node count

namespace former_detail {
template <class T>
T loadField(const unsigned char* at) {
  T v;
  std::memcpy(&v, at, sizeof(T));
  return v;
}
template <class T>
void storeField(unsigned char* at, T v) {
  std::memcpy(at, &v, sizeof(T));
}
}  // namespace former_detail

// A parameter slot: name (9 bytes, not terminated when full), note, range, default, current value.
struct QZ_PACKED FormerParam {
  char name[9];
  char note[17];
  float minimum;
  float maximum;
  float defaultValue;
  float value;

  // A free slot: empty name, current value "invalid".
  static FormerParam freeSlot() {
    FormerParam p;
    std::memset(&p, 0, sizeof(p));
    p.value = kFormerInvalid;
    return p;
  }
  // The name without its padding (GBK bytes).
  std::string_view nameView() const {
    size_t n = 0;
    while (n < sizeof(name) && name[n] != '\0') ++n;
    return std::string_view(name, n);
  }
};
static_assert(sizeof(FormerParam) == 42);

// A typed value: argument entries, leaf payloads and token values. Kinds and payload layouts:
//   1000 number: double | 1002 statement index, 1004 slot: int32 | 1005 string: uint16 pool offset
//   1006/1008/1009/1013/1014: int32 code, int32 leg | 1017: uint16 pool offset, int32 leg at 4.
struct QZ_PACKED TypedValue {
  uint16_t kind;
  unsigned char payload[8];

  static TypedValue make(uint16_t kind) {
    TypedValue v;
    std::memset(&v, 0, sizeof(v));
    v.kind = kind;
    return v;
  }
  static TypedValue number(double d) {
    TypedValue v = make(kKindNumber);
    former_detail::storeField(v.payload, d);
    return v;
  }
  static TypedValue integer(uint16_t kind, int32_t n) {
    TypedValue v = make(kind);
    former_detail::storeField(v.payload, n);
    return v;
  }
  static TypedValue dataRef(uint16_t kind, int32_t code, int32_t leg = 0) {
    TypedValue v = integer(kind, code);
    former_detail::storeField(v.payload + 4, leg);
    return v;
  }

  double asNumber() const { return former_detail::loadField<double>(payload); }
  int32_t asInt() const { return former_detail::loadField<int32_t>(payload); }
  uint16_t asU16() const { return former_detail::loadField<uint16_t>(payload); }
  uint16_t u16At(size_t at) const { return former_detail::loadField<uint16_t>(payload + at); }
  int32_t leg() const { return former_detail::loadField<int32_t>(payload + 4); }
  void setLeg(int32_t leg) { former_detail::storeField(payload + 4, leg); }
};
static_assert(sizeof(TypedValue) == 10);

// A drawing attribute of an output line: style, signal, thickness or colour (0x00BBGGRR).
struct QZ_PACKED LineAttr {
  uint16_t kind;
  int32_t value;
};
static_assert(sizeof(LineAttr) == 6);

// A statement entry: root node address, kind (2 or 10), name offset in the pool and the
// attribute range (-1 when none).
struct QZ_PACKED FormerLine {
  uint32_t root;
  uint8_t kind;
  int16_t nameOffset;
  int16_t firstAttr;
  int16_t lastAttr;

  // The name's pool offset, or -1. The field is read unsigned: a pool of up to 64 KB has offsets
  // above 32767, and 0xFFFF can never start a name (it would leave no room for its NUL).
  int namePoolOffset() const { return nameOffset == -1 ? -1 : static_cast<uint16_t>(nameOffset); }
};
static_assert(sizeof(FormerLine) == 11);

// An expression node. Operators hold their children's addresses (a unary node's second field is
// 0); a call holds the function identifier, first and last argument index and the warm-up field;
// leaves hold the payload of their TypedValue.
struct QZ_PACKED ExprNode {
  uint16_t kind;
  unsigned char payload[8];

  bool isOperator() const { return kind < 1000; }
  bool isUnary() const { return kind == kKindNeg || kind == kKindNot; }
  uint32_t first() const { return former_detail::loadField<uint32_t>(payload); }
  uint32_t second() const { return former_detail::loadField<uint32_t>(payload + 4); }
  void setFirst(uint32_t a) { former_detail::storeField(payload, a); }
  void setSecond(uint32_t a) { former_detail::storeField(payload + 4, a); }
  uint16_t functionId() const { return former_detail::loadField<uint16_t>(payload); }
  int16_t firstArg() const { return former_detail::loadField<int16_t>(payload + 2); }
  int16_t lastArg() const { return former_detail::loadField<int16_t>(payload + 4); }
  int16_t warmUp() const { return former_detail::loadField<int16_t>(payload + 6); }
  void setWarmUp(int16_t w) { former_detail::storeField(payload + 6, w); }
  TypedValue value() const {
    TypedValue v;
    v.kind = kind;
    std::memcpy(v.payload, payload, sizeof(payload));
    return v;
  }

  static ExprNode leaf(const TypedValue& v) {
    ExprNode n;
    n.kind = v.kind;
    std::memcpy(n.payload, v.payload, sizeof(n.payload));
    return n;
  }
  static ExprNode op(uint16_t kind) {
    ExprNode n;
    std::memset(&n, 0, sizeof(n));
    n.kind = kind;
    return n;
  }
  static ExprNode call(uint16_t functionId, int16_t firstArg, int16_t lastArg) {
    ExprNode n = op(kKindCall);
    former_detail::storeField(n.payload, functionId);
    former_detail::storeField(n.payload + 2, firstArg);
    former_detail::storeField(n.payload + 4, lastArg);
    former_detail::storeField(n.payload + 6, int16_t{-1});
    return n;
  }
};
static_assert(sizeof(ExprNode) == 10);

// The fixed header of a block. The table addresses are base + offset (see FormerCode).
struct QZ_PACKED FormerCodeHeader {
  FormerParam params[6];
  uint8_t flags;           // 0 or 0x20
  uint8_t evenLineCount;   // evenly spaced horizontal lines, 0-7
  uint8_t lineValueCount;  // explicit horizontal lines, 0-7
  float lineValues[7];     // with evenLineCount, [0] and [1] are their minimum and maximum
  uint8_t yBoundCount;     // 0-4
  float yBounds[4];
  uint8_t overlay;         // 0 none, 1 candlesticks, 2 bar lines
  uint8_t inverted;        // 1: vertical axis drawn upside down
  char decimals;           // ' ' automatic, 'P' as the price, else a digit
  int16_t argCount;
  uint32_t argAddress;
  uint16_t poolLength;
  uint32_t poolAddress;
  int16_t attrCount;
  uint32_t attrAddress;
  int16_t lineCount;
  uint32_t lineAddress;
  uint16_t nodeCount;
};
static_assert(sizeof(FormerCodeHeader) == 329);
static_assert(offsetof(FormerCodeHeader, flags) == 252);
static_assert(offsetof(FormerCodeHeader, lineValues) == 255);
static_assert(offsetof(FormerCodeHeader, yBoundCount) == 283);
static_assert(offsetof(FormerCodeHeader, overlay) == 300);
static_assert(offsetof(FormerCodeHeader, argCount) == 303);
static_assert(offsetof(FormerCodeHeader, poolLength) == 309);
static_assert(offsetof(FormerCodeHeader, attrCount) == 315);
static_assert(offsetof(FormerCodeHeader, lineCount) == 321);
static_assert(offsetof(FormerCodeHeader, nodeCount) == 327);

// Bytes 0..302 are the formula's parameters and display settings; the rest is the compiled part.
inline constexpr size_t kFormerSettingsSize = offsetof(FormerCodeHeader, argCount);

}  // namespace qz
