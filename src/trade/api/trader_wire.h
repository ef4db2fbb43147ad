#pragma once
// The trade wire between the trader API and a broker front (docs/trader-protocol.md): a 20-byte
// frame header, then at most an error record and one field record whose type the message id
// fixes. Both sides use this codec; the incremental decoder checks every header before it keeps a
// byte of its body, so a peer that breaks the framing costs at most one header and is then
// disconnected.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "trade/api/trader_fields.h"

namespace qz {

// The body of the topic subscription the client sends first on every front connection.
// Mode: 0 RESTART (the whole trading day), 1 RESUME (after Sequence), 2 QUICK (only what comes
// after this connection), 3 not subscribed (no returns of that topic). TradingDay is the day the
// sequences belong to ("" when none is stored); the front replays a topic from its start when it
// differs from the front's own trading day.
#pragma pack(push, 1)
struct TraderSubscribeField {
  char TradingDay[9];
  uint8_t PrivateMode;
  uint32_t PrivateSequence;
  uint8_t PublicMode;
  uint32_t PublicSequence;
};
static_assert(sizeof(TraderSubscribeField) == 19);

// A name server's answer: up to 8 front addresses "tcp://host:port", each NUL-terminated in 64
// bytes; Count of them are valid.
struct TraderFrontListField {
  uint8_t Count;
  char Fronts[8][64];
};
static_assert(sizeof(TraderFrontListField) == 513);
#pragma pack(pop)

inline constexpr uint8_t kTraderSubscribeNone = 3;

// Every message: X(name, id, record type). `void` marks a message that carries no record (only,
// where flagged, the error record). Requests 0x10xx; their answers 0x20xx with the same low byte;
// returns 0x30xx; control 0x00xx.
#define QZ_TRADER_MESSAGES(X)                                                                     \
  X(Subscribe, 0x0001, TraderSubscribeField)                                                      \
  X(Heartbeat, 0x0002, void)                                                                      \
  X(NameServerQuery, 0x0003, CThostFtdcFensUserInfoField)                                         \
  X(NameServerAnswer, 0x0004, TraderFrontListField)                                               \
  X(ReqAuthenticate, 0x1001, CThostFtdcReqAuthenticateField)                                      \
  X(ReqUserLogin, 0x1002, CThostFtdcReqUserLoginField)                                            \
  X(ReqUserLogout, 0x1003, CThostFtdcUserLogoutField)                                             \
  X(ReqUserPasswordUpdate, 0x1004, CThostFtdcUserPasswordUpdateField)                             \
  X(ReqTradingAccountPasswordUpdate, 0x1005, CThostFtdcTradingAccountPasswordUpdateField)         \
  X(ReqSettlementInfoConfirm, 0x1006, CThostFtdcSettlementInfoConfirmField)                       \
  X(ReqOrderInsert, 0x1007, CThostFtdcInputOrderField)                                            \
  X(ReqOrderAction, 0x1008, CThostFtdcInputOrderActionField)                                      \
  X(ReqExecOrderInsert, 0x1009, CThostFtdcInputExecOrderField)                                    \
  X(ReqExecOrderAction, 0x100A, CThostFtdcInputExecOrderActionField)                              \
  X(ReqForQuoteInsert, 0x100B, CThostFtdcInputForQuoteField)                                      \
  X(ReqOptionSelfCloseInsert, 0x100C, CThostFtdcInputOptionSelfCloseField)                        \
  X(ReqOptionSelfCloseAction, 0x100D, CThostFtdcInputOptionSelfCloseActionField)                  \
  X(ReqQryOrder, 0x1010, CThostFtdcQryOrderField)                                                 \
  X(ReqQryTrade, 0x1011, CThostFtdcQryTradeField)                                                 \
  X(ReqQryInvestorPosition, 0x1012, CThostFtdcQryInvestorPositionField)                           \
  X(ReqQryTradingAccount, 0x1013, CThostFtdcQryTradingAccountField)                               \
  X(ReqQryInvestor, 0x1014, CThostFtdcQryInvestorField)                                           \
  X(ReqQryTradingCode, 0x1015, CThostFtdcQryTradingCodeField)                                     \
  X(ReqQryInstrumentMarginRate, 0x1016, CThostFtdcQryInstrumentMarginRateField)                   \
  X(ReqQrySettlementInfo, 0x1017, CThostFtdcQrySettlementInfoField)                               \
  X(ReqQryNotice, 0x1018, CThostFtdcQryNoticeField)                                               \
  X(ReqQryOptionSelfClose, 0x1019, CThostFtdcQryOptionSelfCloseField)                             \
  X(ReqQryTransferSerial, 0x101A, CThostFtdcQryTransferSerialField)                               \
  X(ReqQryAccountregister, 0x101B, CThostFtdcQryAccountregisterField)                             \
  X(ReqQryContractBank, 0x101C, CThostFtdcQryContractBankField)                                   \
  X(ReqQryTradingNotice, 0x101D, CThostFtdcQryTradingNoticeField)                                 \
  X(ReqQueryCFMMCTradingAccountToken, 0x101E, CThostFtdcQueryCFMMCTradingAccountTokenField)       \
  X(ReqFromBankToFutureByFuture, 0x1020, CThostFtdcReqTransferField)                              \
  X(ReqFromFutureToBankByFuture, 0x1021, CThostFtdcReqTransferField)                              \
  X(ReqQueryBankAccountMoneyByFuture, 0x1022, CThostFtdcReqQueryAccountField)                     \
  X(RspAuthenticate, 0x2001, CThostFtdcRspAuthenticateField)                                      \
  X(RspUserLogin, 0x2002, CThostFtdcRspUserLoginField)                                            \
  X(RspUserLogout, 0x2003, CThostFtdcUserLogoutField)                                             \
  X(RspUserPasswordUpdate, 0x2004, CThostFtdcUserPasswordUpdateField)                             \
  X(RspTradingAccountPasswordUpdate, 0x2005, CThostFtdcTradingAccountPasswordUpdateField)         \
  X(RspSettlementInfoConfirm, 0x2006, CThostFtdcSettlementInfoConfirmField)                       \
  X(RspOrderInsert, 0x2007, CThostFtdcInputOrderField)                                            \
  X(RspOrderAction, 0x2008, CThostFtdcInputOrderActionField)                                      \
  X(RspExecOrderInsert, 0x2009, CThostFtdcInputExecOrderField)                                    \
  X(RspExecOrderAction, 0x200A, CThostFtdcInputExecOrderActionField)                              \
  X(RspForQuoteInsert, 0x200B, CThostFtdcInputForQuoteField)                                      \
  X(RspOptionSelfCloseInsert, 0x200C, CThostFtdcInputOptionSelfCloseField)                        \
  X(RspOptionSelfCloseAction, 0x200D, CThostFtdcInputOptionSelfCloseActionField)                  \
  X(RspQryOrder, 0x2010, CThostFtdcOrderField)                                                    \
  X(RspQryTrade, 0x2011, CThostFtdcTradeField)                                                    \
  X(RspQryInvestorPosition, 0x2012, CThostFtdcInvestorPositionField)                              \
  X(RspQryTradingAccount, 0x2013, CThostFtdcTradingAccountField)                                  \
  X(RspQryInvestor, 0x2014, CThostFtdcInvestorField)                                              \
  X(RspQryTradingCode, 0x2015, CThostFtdcTradingCodeField)                                        \
  X(RspQryInstrumentMarginRate, 0x2016, CThostFtdcInstrumentMarginRateField)                      \
  X(RspQrySettlementInfo, 0x2017, CThostFtdcSettlementInfoField)                                  \
  X(RspQryNotice, 0x2018, CThostFtdcNoticeField)                                                  \
  X(RspQryOptionSelfClose, 0x2019, CThostFtdcOptionSelfCloseField)                                \
  X(RspQryTransferSerial, 0x201A, CThostFtdcTransferSerialField)                                  \
  X(RspQryAccountregister, 0x201B, CThostFtdcAccountregisterField)                                \
  X(RspQryContractBank, 0x201C, CThostFtdcContractBankField)                                      \
  X(RspQryTradingNotice, 0x201D, CThostFtdcTradingNoticeField)                                    \
  X(RspQueryCFMMCTradingAccountToken, 0x201E, CThostFtdcQueryCFMMCTradingAccountTokenField)       \
  X(RspFromBankToFutureByFuture, 0x2020, CThostFtdcReqTransferField)                              \
  X(RspFromFutureToBankByFuture, 0x2021, CThostFtdcReqTransferField)                              \
  X(RspQueryBankAccountMoneyByFuture, 0x2022, CThostFtdcReqQueryAccountField)                     \
  X(RspError, 0x20FF, void)                                                                       \
  X(RtnOrder, 0x3001, CThostFtdcOrderField)                                                       \
  X(RtnTrade, 0x3002, CThostFtdcTradeField)                                                       \
  X(ErrRtnOrderInsert, 0x3003, CThostFtdcInputOrderField)                                         \
  X(ErrRtnOrderAction, 0x3004, CThostFtdcOrderActionField)                                        \
  X(RtnInstrumentStatus, 0x3005, CThostFtdcInstrumentStatusField)                                 \
  X(RtnTradingNotice, 0x3006, CThostFtdcTradingNoticeInfoField)                                   \
  X(RtnExecOrder, 0x3007, CThostFtdcExecOrderField)                                               \
  X(ErrRtnExecOrderInsert, 0x3008, CThostFtdcInputExecOrderField)                                 \
  X(ErrRtnExecOrderAction, 0x3009, CThostFtdcExecOrderActionField)                                \
  X(ErrRtnForQuoteInsert, 0x300A, CThostFtdcInputForQuoteField)                                   \
  X(RtnCFMMCTradingAccountToken, 0x300B, CThostFtdcCFMMCTradingAccountTokenField)                 \
  X(RtnOptionSelfClose, 0x300C, CThostFtdcOptionSelfCloseField)                                   \
  X(ErrRtnOptionSelfCloseInsert, 0x300D, CThostFtdcInputOptionSelfCloseField)                     \
  X(ErrRtnOptionSelfCloseAction, 0x300E, CThostFtdcOptionSelfCloseActionField)                    \
  X(RtnFromBankToFutureByFuture, 0x300F, CThostFtdcRspTransferField)                              \
  X(RtnFromFutureToBankByFuture, 0x3010, CThostFtdcRspTransferField)                              \
  X(RtnQueryBankBalanceByFuture, 0x3011, CThostFtdcNotifyQueryAccountField)

enum class TraderMsg : uint16_t {
#define QZ_TRADER_ENUM(name, id, type) name = id,
  QZ_TRADER_MESSAGES(QZ_TRADER_ENUM)
#undef QZ_TRADER_ENUM
};

// The flow a message belongs to, in the header: returns of the private flow (one account's
// orders, trades, transfers, notices) and of the public flow (instrument status) carry their
// topic and sequence; everything else is Dialog with sequence 0.
enum class TraderTopic : uint8_t { Dialog = 0, Private = 1, Public = 2 };

constexpr size_t kTraderHeaderSize = 20;
constexpr uint8_t kTraderMagic0 = 'Q';
constexpr uint8_t kTraderMagic1 = 'T';
constexpr uint8_t kTraderVersion = 1;
// Header flags.
constexpr uint8_t kTraderFlagLast = 0x01;    // bIsLast
constexpr uint8_t kTraderFlagError = 0x02;   // the body starts with a CThostFtdcRspInfoField
constexpr uint8_t kTraderFlagRecord = 0x04;  // the body holds the message's field record
constexpr uint8_t kTraderKnownFlags = kTraderFlagLast | kTraderFlagError | kTraderFlagRecord;
// No message is larger; a header announcing more is a framing error.
constexpr uint32_t kTraderMaxBody = 2048;

// The record size of a message id: 0 for a message without one; nullopt for an unknown id.
std::optional<uint32_t> traderRecordSize(uint16_t id);
// "RtnOrder" and so on; "?" for an unknown id.
const char* traderMsgName(uint16_t id);
// The ids of the query requests that the client allows one at a time, once a second.
bool isTraderQuery(TraderMsg id);
// The answer to a request id (0x10xx -> 0x20xx); nullopt when `request` is not a request.
std::optional<TraderMsg> traderAnswerOf(TraderMsg request);

// One decoded message. `record` holds the record's bytes exactly as on the wire (empty when the
// message carries none); read it with recordAs().
struct TraderMessage {
  TraderMsg id = TraderMsg::Heartbeat;
  bool isLast = false;
  TraderTopic topic = TraderTopic::Dialog;
  int32_t requestId = 0;
  uint32_t sequence = 0;
  std::optional<CThostFtdcRspInfoField> error;
  std::string record;

  // The record as its struct, when the message has one of that size.
  template <class T>
  std::optional<T> recordAs() const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (record.size() != sizeof(T)) return std::nullopt;
    T out;
    std::memcpy(&out, record.data(), sizeof(T));
    return out;
  }
};

// The record type of each message id, for typed encoding.
template <TraderMsg Id>
struct TraderRecordOf;
#define QZ_TRADER_TRAIT(name, id, type)           \
  template <>                                     \
  struct TraderRecordOf<TraderMsg::name> {        \
    using Type = type;                            \
  };
QZ_TRADER_MESSAGES(QZ_TRADER_TRAIT)
#undef QZ_TRADER_TRAIT

// Where a message goes: its request id, bIsLast, and for flow returns the topic and sequence.
struct TraderHeading {
  int32_t requestId = 0;
  bool isLast = true;
  TraderTopic topic = TraderTopic::Dialog;
  uint32_t sequence = 0;
};

// A whole frame. `record` (empty: none) must be the id's record or empty; `error` adds the
// error record. "" when the record's size is not the id's. Low level: prefer encodeTrader<Id>.
std::string encodeTraderFrame(TraderMsg id, const TraderHeading& heading, std::string_view record,
                              const CThostFtdcRspInfoField* error);

// A whole frame whose record type the id fixes at compile time.
template <TraderMsg Id>
  requires(!std::is_void_v<typename TraderRecordOf<Id>::Type>)
std::string encodeTrader(const TraderHeading& heading, const typename TraderRecordOf<Id>::Type* record,
                         const CThostFtdcRspInfoField* error = nullptr) {
  using T = typename TraderRecordOf<Id>::Type;
  std::string_view bytes;
  if (record) bytes = std::string_view(reinterpret_cast<const char*>(record), sizeof(T));
  return encodeTraderFrame(Id, heading, bytes, error);
}
// For the messages without a record (Heartbeat, RspError).
template <TraderMsg Id>
  requires std::is_void_v<typename TraderRecordOf<Id>::Type>
std::string encodeTrader(const TraderHeading& heading, const CThostFtdcRspInfoField* error = nullptr) {
  return encodeTraderFrame(Id, heading, {}, error);
}

// Feeds bytes as they arrive and hands out whole messages. The two magic bytes are checked as
// soon as they arrive and the rest of each header as soon as its 20 bytes are in, before any byte
// of its body is kept: version, known flag bits, known id, topic, and a length equal to what the
// flags announce for that id (never above kTraderMaxBody). After an error the decoder keeps
// nothing more; next() still hands out the messages that were whole before the bad header, then
// reports Error, and the receiver closes the connection.
class TraderFrameDecoder {
 public:
  enum class State { NeedMore, Message, Error };

  void feed(std::string_view bytes);
  State next(TraderMessage& out);

  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Bytes kept and not yet handed out (headers and bodies), for tests of the size cap.
  size_t buffered() const { return m_buffer.size() - m_read + m_partialHeaderSize; }

 private:
  std::string m_buffer;  // checked frames, the unread ones from m_read on
  size_t m_read = 0;
  unsigned char m_partialHeader[kTraderHeaderSize] = {};
  size_t m_partialHeaderSize = 0;
  uint32_t m_bodyLeft = 0;
  std::string m_error;
};

}  // namespace qz
