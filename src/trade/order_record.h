#pragma once
// The order book's two records, stored as they lie in memory in the day files "Wt" (orders) and
// "Cj" (fills), and the order state codes with their texts, ranks and finality.
//
// Both records are packed little-endian; their fields may be unaligned, so copy them into locals
// rather than binding references to them. Every offset is asserted below the record, so a change
// to the file layout shows here first (docs/trade-files.md describes the files byte by byte).
//
// The long broker ids (OrderSysID, TradeID: up to 20 characters) do not fit the 4-byte number
// fields; those keep a number for older readers, and the book keeps the full text beside the
// record in memory and in a side file of its own (day_file.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/packed.h"

namespace qz {

// Side and offset flags (OrderRecord::flags, TradeRecord::flags).
inline constexpr uint8_t kOrderSell = 1u << 0;        // clear: buy
inline constexpr uint8_t kOrderClose = 1u << 1;       // clear: open
inline constexpr uint8_t kOrderHedge = 1u << 2;       // clear: speculation
inline constexpr uint8_t kOrderCloseToday = 1u << 3;  // with kOrderClose

// Attached-stop flags (OrderRecord::stopFlags).
inline constexpr uint8_t kStopTrailing = 1u << 0;
inline constexpr uint8_t kStopLoss = 1u << 1;
inline constexpr uint8_t kStopTakeProfit = 1u << 2;
inline constexpr uint8_t kStopOffsetsFromFill = 1u << 4;

// OrderRecord::keyFlags
inline constexpr uint8_t kOrderOneKey = 1u << 0;
// The order reference is sent right-aligned in 12 columns when the order is cancelled (orders
// another program placed with such a reference).
inline constexpr uint8_t kOrderRefRightAligned = 1u << 7;

// OrderRecord::timeFlags
inline constexpr uint8_t kOrderFak = 1u << 0;
inline constexpr uint8_t kOrderFok = 1u << 1;
inline constexpr uint8_t kOrderTas = 1u << 2;

// OrderRecord::cancelMark: the cancel was asked for while the exchange was closed; it goes out at
// the open.
inline constexpr char kCancelAtOpen = 'h';

// System exchange codes (the futures market byte of the code table).
inline constexpr char kExchangeShfe = '0';
inline constexpr char kExchangeDce = '1';
inline constexpr char kExchangeCzce = '2';
inline constexpr char kExchangeIne = '3';
inline constexpr char kExchangeCffex = '5';

struct QZ_PACKED OrderRecord {
  char exchange = 0;           // system exchange code, kExchange*
  char code[6] = {};           // system instrument code, NUL-padded
  uint16_t codeIndex = 0;      // index of the instrument in the code table
  uint8_t unused9 = 0;
  uint16_t accountSlot = 0;    // slot of the account in the account list
  uint16_t serial = 0;         // account serial number
  char exchange2 = 0;          // the exchange code again
  char instrumentId[31] = {};  // broker-side instrument id, NUL-terminated
  uint8_t flags = 0;           // kOrderSell | kOrderClose | kOrderHedge | kOrderCloseToday
  double price = 0;            // 0: market order
  int32_t lots = 0;
  int32_t orderNumber = 0;     // the exchange's OrderLocalID; 0 not yet confirmed
  char state = 0;              // state code (orderStateText)
  uint32_t sendTime = 0;       // unix seconds: send time, later the broker's insert time
  double fillPrice = 0;        // price of the latest fill
  int32_t filled = 0;
  int32_t remaining = 0;       // lots still in the market
  uint32_t systemNumber = 0;   // OrderSysID as a number (systemNumberOf)
  uint32_t insertTime = 0;
  uint32_t cancelTime = 0;
  uint32_t orderRef = 0;       // CTP order reference
  uint8_t decimals = 0;        // price decimals of the instrument
  char cancelMark = 0;         // kCancelAtOpen or 0
  uint32_t lastSendTime = 0;
  uint8_t stopFlags = 0;       // kStop*
  double stopLossPrice = 0;
  double takeProfitPrice = 0;
  double trailingDistance = 0;
  double stopLossOffset = 0;    // signed
  double takeProfitOffset = 0;  // signed
  // The attached-stop option word of the order panel. It lies after the offsets, where nothing
  // else is stored, so that it does not overlap the take-profit price (115..122).
  uint32_t stopOptions = 0;
  uint8_t unused151[4] = {};
  uint8_t linkKind = 0;        // link to a pre-placed or trigger order
  uint8_t unused156 = 0;
  uint8_t linkState = 0;
  uint8_t unused158[2] = {};
  uint16_t linkIndex = 0;      // index of the linked pre-placed order
  uint8_t unused162[9] = {};
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t sequenceNo = 0;
  uint8_t keyFlags = 0;        // kOrderOneKey | kOrderRefRightAligned
  uint8_t unused184 = 0;
  int32_t batch = 0;           // batch number
  uint8_t unused189[10] = {};
  uint8_t timeFlags = 0;       // kOrderFak | kOrderFok | kOrderTas

  std::string_view instrument() const { return {instrumentId, ::strnlen(instrumentId, sizeof instrumentId)}; }
  int open() const { return lots - filled; }  // lots ordered and not filled
};
static_assert(sizeof(OrderRecord) == 200);
static_assert(offsetof(OrderRecord, code) == 1);
static_assert(offsetof(OrderRecord, codeIndex) == 7);
static_assert(offsetof(OrderRecord, accountSlot) == 10);
static_assert(offsetof(OrderRecord, serial) == 12);
static_assert(offsetof(OrderRecord, exchange2) == 14);
static_assert(offsetof(OrderRecord, instrumentId) == 15);
static_assert(offsetof(OrderRecord, flags) == 46);
static_assert(offsetof(OrderRecord, price) == 47);
static_assert(offsetof(OrderRecord, lots) == 55);
static_assert(offsetof(OrderRecord, orderNumber) == 59);
static_assert(offsetof(OrderRecord, state) == 63);
static_assert(offsetof(OrderRecord, sendTime) == 64);
static_assert(offsetof(OrderRecord, fillPrice) == 68);
static_assert(offsetof(OrderRecord, filled) == 76);
static_assert(offsetof(OrderRecord, remaining) == 80);
static_assert(offsetof(OrderRecord, systemNumber) == 84);
static_assert(offsetof(OrderRecord, insertTime) == 88);
static_assert(offsetof(OrderRecord, cancelTime) == 92);
static_assert(offsetof(OrderRecord, orderRef) == 96);
static_assert(offsetof(OrderRecord, decimals) == 100);
static_assert(offsetof(OrderRecord, cancelMark) == 101);
static_assert(offsetof(OrderRecord, lastSendTime) == 102);
static_assert(offsetof(OrderRecord, stopFlags) == 106);
static_assert(offsetof(OrderRecord, stopLossPrice) == 107);
static_assert(offsetof(OrderRecord, takeProfitPrice) == 115);
static_assert(offsetof(OrderRecord, trailingDistance) == 123);
static_assert(offsetof(OrderRecord, stopLossOffset) == 131);
static_assert(offsetof(OrderRecord, takeProfitOffset) == 139);
static_assert(offsetof(OrderRecord, stopOptions) == 147);
static_assert(offsetof(OrderRecord, linkKind) == 155);
static_assert(offsetof(OrderRecord, linkState) == 157);
static_assert(offsetof(OrderRecord, linkIndex) == 160);
static_assert(offsetof(OrderRecord, frontId) == 171);
static_assert(offsetof(OrderRecord, sessionId) == 175);
static_assert(offsetof(OrderRecord, sequenceNo) == 179);
static_assert(offsetof(OrderRecord, keyFlags) == 183);
static_assert(offsetof(OrderRecord, batch) == 185);
static_assert(offsetof(OrderRecord, timeFlags) == 199);

// One fill. Its first 47 bytes are laid out like the order's, so both records name the
// instrument, account and side at the same offsets.
struct QZ_PACKED TradeRecord {
  char exchange = 0;
  char code[6] = {};
  uint16_t codeIndex = 0;
  uint8_t unused9 = 0;
  uint16_t accountSlot = 0;
  uint16_t serial = 0;
  char exchange2 = 0;
  char instrumentId[31] = {};
  uint8_t flags = 0;           // as OrderRecord::flags
  double price = 0;            // fill price
  int32_t lots = 0;
  uint32_t time = 0;           // unix seconds of the fill
  uint32_t tradeNumber = 0;    // TradeID as a number (systemNumberOf)
  uint32_t systemNumber = 0;   // OrderSysID as a number
  int32_t orderNumber = 0;     // OrderLocalID
  int32_t orderRemaining = -1; // lots the order still had open after this fill; -1 until linked
  uint8_t tas = 0;             // 1: a TAS fill
  int32_t sequenceNo = 0;

  std::string_view instrument() const { return {instrumentId, ::strnlen(instrumentId, sizeof instrumentId)}; }
};
static_assert(sizeof(TradeRecord) == 84);
static_assert(offsetof(TradeRecord, accountSlot) == 10);
static_assert(offsetof(TradeRecord, serial) == 12);
static_assert(offsetof(TradeRecord, exchange2) == 14);
static_assert(offsetof(TradeRecord, instrumentId) == 15);
static_assert(offsetof(TradeRecord, flags) == 46);
static_assert(offsetof(TradeRecord, price) == 47);
static_assert(offsetof(TradeRecord, lots) == 55);
static_assert(offsetof(TradeRecord, time) == 59);
static_assert(offsetof(TradeRecord, tradeNumber) == 63);
static_assert(offsetof(TradeRecord, systemNumber) == 67);
static_assert(offsetof(TradeRecord, orderNumber) == 71);
static_assert(offsetof(TradeRecord, orderRemaining) == 75);
static_assert(offsetof(TradeRecord, tas) == 79);
static_assert(offsetof(TradeRecord, sequenceNo) == 80);

// ---- state codes ---------------------------------------------------------------------------------

struct OrderStateInfo {
  char code;
  const char* text;
  int rank;
  bool final;
};

// The known states, in rank order; any other code is "未知", rank 0, not final.
inline constexpr OrderStateInfo kOrderStates[] = {
    {0, "未发送", 0, false},     {'j', "等待开盘", 6, false},  {'g', "已经发送", 7, false},
    {'n', "等待报入", 9, false}, {'s', "正在申报", 10, false}, {'U', "未确认", 13, false},
    {'l', "报入未知", 20, false}, {'a', "在队列中", 25, false}, {'p', "部分成交", 30, false},
    {'f', "等待撤除", 35, false}, {'C', "错单未报", 80, true},  {'X', "错误单!", 80, true},
    {'b', "部成部撤", 80, true},  {'c', "全部成交", 80, true},  {'d', "已经撤消", 80, true},
    {'k', "撤待报单", 80, true},  {'m', "系统撤销", 80, true},  {'q', "场内拒绝", 80, true},
};

// Null for a code not in the table.
inline const OrderStateInfo* orderStateInfo(char code) {
  for (const OrderStateInfo& s : kOrderStates)
    if (s.code == code) return &s;
  return nullptr;
}
inline bool isKnownOrderState(char code) { return orderStateInfo(code) != nullptr; }
inline const char* orderStateText(char code) {
  const OrderStateInfo* s = orderStateInfo(code);
  return s != nullptr ? s->text : "未知";
}
inline int orderStateRank(char code) {
  const OrderStateInfo* s = orderStateInfo(code);
  return s != nullptr ? s->rank : 0;
}
inline bool isFinalOrderState(char code) {
  const OrderStateInfo* s = orderStateInfo(code);
  return s != nullptr && s->final;
}
// What the order list shows: "待开盘撤" while a cancel waits for the open, else the state text.
inline const char* orderDisplayText(const OrderRecord& order) {
  if (order.cancelMark == kCancelAtOpen && !isFinalOrderState(order.state)) return "待开盘撤";
  return orderStateText(order.state);
}

// The 4-byte number of a broker id (OrderSysID, TradeID): its digits (blanks and other characters
// skipped); of a longer number its last 10 digits, kept modulo 2^32. Only for older readers of the
// files: the book matches and shows the full text.
inline uint32_t systemNumberOf(std::string_view id) {
  uint64_t value = 0;
  for (char ch : id) {
    if (ch < '0' || ch > '9') continue;
    value = (value * 10 + static_cast<uint64_t>(ch - '0')) % 10000000000ull;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace qz
