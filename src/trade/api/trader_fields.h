/*
 * Defines, inside one pack(push, 1)/pack(pop) pair, the plain records that the trader API's
 * requests, answers and pushed returns carry, each laid out byte for byte as on the wire. The
 * records come in families that share leading fields: an input record, the action record that
 * cancels it, the full record a return reports, and the refused-action record. The comments below
 * give the shared byte spans as worked sums. None has a constructor, so a local one left
 * default-initialized holds indeterminate bytes; zeroing it first also gives every unused text
 * field its NUL. Copying a record whole keeps its numbers in host byte order, so it matches the
 * little-endian wire only on a little-endian host.
 */
#pragma once
// The records that the trader API's requests and callbacks carry, with the broker's field names.
// They are the bodies of the trade wire (docs/trader-protocol.md), copied whole: packed, no
// padding, little-endian numbers, every text a fixed-width GBK char array that is NUL-terminated
// when shorter than its width. The sizes are asserted below each record, so a change to any field
// is a change to the wire and shows here first.
//
// Single-character codes keep the broker's meanings: Direction '0' buy / '1' sell; CombOffsetFlag
// and OffsetFlag '0' open, '1' close, '2' forced close, '3' close today, '4' close yesterday;
// HedgeFlag '1' speculation, '2' arbitrage, '3' hedge, '5' market making; OrderPriceType '1' any
// price, '2' limit; TimeCondition '1' immediate or cancel, '3' good for the day; VolumeCondition
// '1' any, '2' minimum, '3' all; OrderStatus '0' all traded, '1' part traded and queueing, '2' part
// traded and not queueing, '3' queueing, '4' not traded and not queueing, '5' canceled, 'a'
// unknown; OrderSubmitStatus '0' inserted, '1' cancel submitted, '2' modify submitted, '3'
// accepted, '4' insert rejected, '5' cancel rejected, '6' modify rejected; PosiDirection '1' net,
// '2' long, '3' short; PositionDate '1' today, '2' earlier days; ActionFlag '0' delete;
// InstrumentStatus '0' before trading, '1' no trading, '2' continuous, '3' auction ordering, '4'
// auction balance, '5' auction match, '6' closed.
#include <cstdint>

namespace qz {

#pragma pack(push, 1)

// The error code and GBK message of a response, 4 + 81 = 85 bytes; the transfer history, transfer
// return and bank-balance records embed ErrorID and ErrorMsg with the same widths.
struct CThostFtdcRspInfoField {
  int32_t ErrorID;
  // A message that fills all 81 bytes has no NUL, so bound every read by sizeof(ErrorMsg) and not
  // by strlen; the same holds for each char array in this file.
  char ErrorMsg[81];
};
static_assert(sizeof(CThostFtdcRspInfoField) == 85);

// ---- authentication, login, passwords, settlement confirmation -------------------------------

struct CThostFtdcReqAuthenticateField {
  // The widths 11 + 13 + 11 + 17 + 33 give the asserted 85, and BrokerID[11] followed by a 13-byte
  // user or investor name opens many of the records below.
  char BrokerID[11];
  char UserID[13];
  char UserProductInfo[11];
  char AuthCode[17];
  char AppID[33];
};
static_assert(sizeof(CThostFtdcReqAuthenticateField) == 85);

// The request's fields without AuthCode and with the one-byte AppType at the end: 85 − 17 + 1 =
// 69, the asserted size.
struct CThostFtdcRspAuthenticateField {
  char BrokerID[11];
  char UserID[13];
  char UserProductInfo[11];
  char AppID[33];
  char AppType;
};
static_assert(sizeof(CThostFtdcRspAuthenticateField) == 69);

struct CThostFtdcReqUserLoginField {
  char TradingDay[9];
  char BrokerID[11];
  char UserID[13];
  char Password[41];
  char UserProductInfo[11];
  char InterfaceProductInfo[11];
  char ProtocolInfo[11];
  char MacAddress[21];
  char OneTimePassword[41];
  char ClientIPAddress[33];
  char LoginRemark[36];
  // ClientIPPort, the only number, sits at offset 238; on common ABIs an unpacked record would
  // move it to 240 and grow to 244, which the assert of 242 would catch.
  int32_t ClientIPPort;
};
static_assert(sizeof(CThostFtdcReqUserLoginField) == 242);

struct CThostFtdcRspUserLoginField {
  char TradingDay[9];
  char LoginTime[9];
  char BrokerID[11];
  char UserID[13];
  char SystemName[41];
  // FrontID and SessionID start at offset 83 (9 + 9 + 11 + 13 + 41); the same two numbers appear
  // in the order, order-action, exec and self-close records, and MaxOrderRef has the 13-byte width
  // of every OrderRef here.
  int32_t FrontID;
  int32_t SessionID;
  char MaxOrderRef[13];
  char SHFETime[9];
  char DCETime[9];
  char CZCETime[9];
  char FFEXTime[9];
  char INETime[9];
};
static_assert(sizeof(CThostFtdcRspUserLoginField) == 149);

// These 24 bytes match the first 24 of CThostFtdcReqAuthenticateField, CThostFtdcFensUserInfoField
// and CThostFtdcUserPasswordUpdateField, which all begin BrokerID[11], UserID[13].
struct CThostFtdcUserLogoutField {
  char BrokerID[11];
  char UserID[13];
};
static_assert(sizeof(CThostFtdcUserLogoutField) == 24);

// The account a name server is asked about (LoginMode '0' trading).
struct CThostFtdcFensUserInfoField {
  char BrokerID[11];
  char UserID[13];
  char LoginMode;
};
static_assert(sizeof(CThostFtdcFensUserInfoField) == 25);

struct CThostFtdcUserPasswordUpdateField {
  char BrokerID[11];
  char UserID[13];
  char OldPassword[41];
  char NewPassword[41];
};
static_assert(sizeof(CThostFtdcUserPasswordUpdateField) == 106);

// The user password record with AccountID in place of UserID at the same width 13, plus
// CurrencyID[4] at the end: 106 + 4 = 110.
struct CThostFtdcTradingAccountPasswordUpdateField {
  char BrokerID[11];
  char AccountID[13];
  char OldPassword[41];
  char NewPassword[41];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcTradingAccountPasswordUpdateField) == 110);

struct CThostFtdcSettlementInfoConfirmField {
  char BrokerID[11];
  char InvestorID[13];
  char ConfirmDate[9];
  char ConfirmTime[9];
  // SettlementID sits at offset 42 (11 + 13 + 9 + 9).
  int32_t SettlementID;
  char AccountID[13];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcSettlementInfoConfirmField) == 63);

// ---- orders and trades -----------------------------------------------------------------------

struct CThostFtdcInputOrderField {
  // Its first 159 bytes, BrokerID through RequestID, hold the same fields in the same order as the
  // start of CThostFtdcOrderField, so a return's leading fields can be compared with the request's
  // at equal offsets.
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[13];
  char OrderPriceType;
  char Direction;
  // Five bytes of the header's one-character offset codes; a value that fills all five carries no
  // NUL.
  char CombOffsetFlag[5];
  char CombHedgeFlag[5];
  // At offset 93 (11 + 13 + 31 + 13 + 13 + 1 + 1 + 5 + 5); on common ABIs an unpacked double would
  // move to 96, so losing the packing changes this offset and fails the assert of 275.
  double LimitPrice;
  int32_t VolumeTotalOriginal;
  char TimeCondition;
  char GTDDate[9];
  char VolumeCondition;
  int32_t MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int32_t IsAutoSuspend;
  char BusinessUnit[21];
  int32_t RequestID;
  int32_t UserForceClose;
  int32_t IsSwapOrder;
  char ExchangeID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char ClientID[11];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputOrderField) == 275);

// Carries FrontID, SessionID and OrderRef, which CThostFtdcOrderField also reports, alongside
// ExchangeID and OrderSysID; LimitPrice and VolumeChange are the 12 bytes that make this 211 where
// the exec and self-close action inputs are 199.
struct CThostFtdcInputOrderActionField {
  char BrokerID[11];
  char InvestorID[13];
  int32_t OrderActionRef;
  char OrderRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char OrderSysID[21];
  // The header lists '0' delete as the code for this byte.
  char ActionFlag;
  double LimitPrice;
  int32_t VolumeChange;
  char UserID[13];
  char InstrumentID[31];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputOrderActionField) == 211);

// The order as returns report it: the 159-byte head of CThostFtdcInputOrderField, then the
// exchange-side identifiers, status codes, times and message that only this record carries.
struct CThostFtdcOrderField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[13];
  char OrderPriceType;
  char Direction;
  char CombOffsetFlag[5];
  char CombHedgeFlag[5];
  double LimitPrice;
  int32_t VolumeTotalOriginal;
  char TimeCondition;
  char GTDDate[9];
  char VolumeCondition;
  int32_t MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int32_t IsAutoSuspend;
  char BusinessUnit[21];
  int32_t RequestID;
  char OrderLocalID[13];
  char ExchangeID[9];
  char ParticipantID[11];
  char ClientID[11];
  char ExchangeInstID[31];
  char TraderID[21];
  int32_t InstallID;
  // This field and OrderStatus use different code sets from the header, so the same character
  // means different things: '3' is accepted here and queueing in OrderStatus.
  char OrderSubmitStatus;
  int32_t NotifySequence;
  char TradingDay[9];
  int32_t SettlementID;
  char OrderSysID[21];
  char OrderSource;
  // The header lists 'a' unknown among these codes, so a switch over OrderStatus needs a case
  // beyond the digits '0' to '5'.
  char OrderStatus;
  char OrderType;
  int32_t VolumeTraded;
  int32_t VolumeTotal;
  char InsertDate[9];
  char InsertTime[9];
  char ActiveTime[9];
  char SuspendTime[9];
  char UpdateTime[9];
  char CancelTime[9];
  char ActiveTraderID[21];
  char ClearingPartID[11];
  int32_t SequenceNo;
  // With OrderRef these are the same three fields the order-action input carries, so an action can
  // be built by copying them from a return.
  int32_t FrontID;
  int32_t SessionID;
  char UserProductInfo[11];
  char StatusMsg[81];
  int32_t UserForceClose;
  char ActiveUserID[13];
  int32_t BrokerOrderSeq;
  char RelativeOrderSysID[21];
  int32_t ZCETotalTradedVolume;
  int32_t IsSwapOrder;
  char BranchID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcOrderField) == 646);

// A cancel the exchange refused (with OnErrRtnOrderAction).
struct CThostFtdcOrderActionField {
  // Its first 96 bytes, BrokerID through VolumeChange, hold the same fields as
  // CThostFtdcInputOrderActionField; the exchange's dates, local ids, status and StatusMsg follow.
  char BrokerID[11];
  char InvestorID[13];
  int32_t OrderActionRef;
  char OrderRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char OrderSysID[21];
  char ActionFlag;
  double LimitPrice;
  int32_t VolumeChange;
  char ActionDate[9];
  char ActionTime[9];
  char TraderID[21];
  int32_t InstallID;
  char OrderLocalID[13];
  char ActionLocalID[13];
  char ParticipantID[11];
  char ClientID[11];
  char BusinessUnit[21];
  char OrderActionStatus;
  char UserID[13];
  char StatusMsg[81];
  char InstrumentID[31];
  char BranchID[9];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcOrderActionField) == 414);

// Has no FrontID or SessionID; fields it shares with CThostFtdcOrderField for matching are
// OrderRef, ExchangeID, OrderSysID, OrderLocalID and BrokerOrderSeq.
struct CThostFtdcTradeField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[13];
  char ExchangeID[9];
  char TradeID[21];
  char Direction;
  char OrderSysID[21];
  char ParticipantID[11];
  char ClientID[11];
  char TradingRole;
  char ExchangeInstID[31];
  // One code each for offset and hedge here, where orders carry the five-byte CombOffsetFlag and
  // CombHedgeFlag.
  char OffsetFlag;
  char HedgeFlag;
  double Price;
  int32_t Volume;
  char TradeDate[9];
  char TradeTime[9];
  char TradeType;
  char PriceSource;
  char TraderID[21];
  char OrderLocalID[13];
  char ClearingPartID[11];
  char BusinessUnit[21];
  int32_t SequenceNo;
  char TradingDay[9];
  int32_t SettlementID;
  int32_t BrokerOrderSeq;
  char TradeSource;
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcTradeField) == 326);

// ---- option exercise, quote requests, self-close ---------------------------------------------

struct CThostFtdcInputExecOrderField {
  // With OffsetFlag, ActionType, PosiDirection, ReservePositionFlag and CloseFlag removed and
  // OptSelfCloseFlag added, this is the self-close input field for field: 224 − 5 + 1 = 220.
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExecOrderRef[13];
  char UserID[13];
  int32_t Volume;
  int32_t RequestID;
  char BusinessUnit[21];
  char OffsetFlag;
  char HedgeFlag;
  char ActionType;  // '1' exercise, '2' abandon
  char PosiDirection;
  char ReservePositionFlag;
  char CloseFlag;
  char ExchangeID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char ClientID[11];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputExecOrderField) == 224);

// Field for field the same 199-byte layout as CThostFtdcInputOptionSelfCloseActionField, with the
// Ref and SysID names changed; the order-action input is these fields plus LimitPrice and
// VolumeChange, 199 + 12 = 211.
struct CThostFtdcInputExecOrderActionField {
  char BrokerID[11];
  char InvestorID[13];
  int32_t ExecOrderActionRef;
  char ExecOrderRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char ExecOrderSysID[21];
  char ActionFlag;
  char UserID[13];
  char InstrumentID[31];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputExecOrderActionField) == 199);

// Its six one-byte codes after BusinessUnit stand where the self-close return has two, so
// CThostFtdcOptionSelfCloseField's 508 + 4 = 512; the remaining fields line up with renamed Ref,
// LocalID, SysID and broker sequence.
struct CThostFtdcExecOrderField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExecOrderRef[13];
  char UserID[13];
  int32_t Volume;
  int32_t RequestID;
  char BusinessUnit[21];
  char OffsetFlag;
  char HedgeFlag;
  char ActionType;
  char PosiDirection;
  char ReservePositionFlag;
  char CloseFlag;
  char ExecOrderLocalID[13];
  char ExchangeID[9];
  char ParticipantID[11];
  char ClientID[11];
  char ExchangeInstID[31];
  char TraderID[21];
  int32_t InstallID;
  char OrderSubmitStatus;
  int32_t NotifySequence;
  char TradingDay[9];
  int32_t SettlementID;
  char ExecOrderSysID[21];
  char InsertDate[9];
  char InsertTime[9];
  char CancelTime[9];
  char ExecResult;  // '0' done, '1'..'9' refusals, 'c' canceled, 'n' waiting
  char ClearingPartID[11];
  int32_t SequenceNo;
  int32_t FrontID;
  int32_t SessionID;
  char UserProductInfo[11];
  char StatusMsg[81];
  char ActiveUserID[13];
  int32_t BrokerExecOrderSeq;
  char BranchID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcExecOrderField) == 512);

// An exercise cancel the exchange refused (with OnErrRtnExecOrderAction).
struct CThostFtdcExecOrderActionField {
  // One byte larger than CThostFtdcOptionSelfCloseActionField, 403 against 402, because of
  // ActionType between UserID and StatusMsg, so StatusMsg and every field after it sits one byte
  // later here.
  char BrokerID[11];
  char InvestorID[13];
  int32_t ExecOrderActionRef;
  char ExecOrderRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char ExecOrderSysID[21];
  char ActionFlag;
  char ActionDate[9];
  char ActionTime[9];
  char TraderID[21];
  int32_t InstallID;
  char ExecOrderLocalID[13];
  char ActionLocalID[13];
  char ParticipantID[11];
  char ClientID[11];
  char BusinessUnit[21];
  char OrderActionStatus;
  char UserID[13];
  char ActionType;
  char StatusMsg[81];
  char InstrumentID[31];
  char BranchID[9];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcExecOrderActionField) == 403);

// Only text fields, no volume, price or RequestID: 11 + 13 + 31 + 13 + 13 + 9 + 17 + 21 + 33 =
// 161.
struct CThostFtdcInputForQuoteField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ForQuoteRef[13];
  char UserID[13];
  char ExchangeID[9];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputForQuoteField) == 161);

struct CThostFtdcInputOptionSelfCloseField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char OptionSelfCloseRef[13];
  char UserID[13];
  int32_t Volume;
  int32_t RequestID;
  char BusinessUnit[21];
  char HedgeFlag;
  char OptSelfCloseFlag;  // '1' self-close of the option, '2' self-close of the futures from exercise
  char ExchangeID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char ClientID[11];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputOptionSelfCloseField) == 220);

struct CThostFtdcInputOptionSelfCloseActionField {
  char BrokerID[11];
  char InvestorID[13];
  int32_t OptionSelfCloseActionRef;
  char OptionSelfCloseRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char OptionSelfCloseSysID[21];
  char ActionFlag;
  char UserID[13];
  char InstrumentID[31];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcInputOptionSelfCloseActionField) == 199);

struct CThostFtdcOptionSelfCloseField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char OptionSelfCloseRef[13];
  char UserID[13];
  int32_t Volume;
  int32_t RequestID;
  char BusinessUnit[21];
  char HedgeFlag;
  char OptSelfCloseFlag;
  char OptionSelfCloseLocalID[13];
  char ExchangeID[9];
  char ParticipantID[11];
  char ClientID[11];
  char ExchangeInstID[31];
  char TraderID[21];
  int32_t InstallID;
  char OrderSubmitStatus;
  int32_t NotifySequence;
  char TradingDay[9];
  int32_t SettlementID;
  char OptionSelfCloseSysID[21];
  char InsertDate[9];
  char InsertTime[9];
  char CancelTime[9];
  char ExecResult;
  char ClearingPartID[11];
  int32_t SequenceNo;
  int32_t FrontID;
  int32_t SessionID;
  char UserProductInfo[11];
  char StatusMsg[81];
  char ActiveUserID[13];
  int32_t BrokerOptionSelfCloseSeq;
  char BranchID[9];
  char InvestUnitID[17];
  char AccountID[13];
  char CurrencyID[4];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcOptionSelfCloseField) == 508);

// A self-close cancel the exchange refused (with OnErrRtnOptionSelfCloseAction).
struct CThostFtdcOptionSelfCloseActionField {
  char BrokerID[11];
  char InvestorID[13];
  int32_t OptionSelfCloseActionRef;
  char OptionSelfCloseRef[13];
  int32_t RequestID;
  int32_t FrontID;
  int32_t SessionID;
  char ExchangeID[9];
  char OptionSelfCloseSysID[21];
  char ActionFlag;
  char ActionDate[9];
  char ActionTime[9];
  char TraderID[21];
  int32_t InstallID;
  char OptionSelfCloseLocalID[13];
  char ActionLocalID[13];
  char ParticipantID[11];
  char ClientID[11];
  char BusinessUnit[21];
  char OrderActionStatus;
  char UserID[13];
  char StatusMsg[81];
  char InstrumentID[31];
  char BranchID[9];
  char InvestUnitID[17];
  char MacAddress[21];
  char IPAddress[33];
};
static_assert(sizeof(CThostFtdcOptionSelfCloseActionField) == 402);

// ---- queries ---------------------------------------------------------------------------------

struct CThostFtdcQryOrderField {
  // Same widths and order as CThostFtdcQryTradeField, with OrderSysID and InsertTime bounds where
  // that has TradeID and TradeTime bounds; the self-close query is this without InvestUnitID, 120
  // − 17 = 103.
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExchangeID[9];
  char OrderSysID[21];
  char InsertTimeStart[9];
  char InsertTimeEnd[9];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryOrderField) == 120);

struct CThostFtdcQryTradeField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExchangeID[9];
  char TradeID[21];
  char TradeTimeStart[9];
  char TradeTimeEnd[9];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryTradeField) == 120);

// The order query's first four fields, BrokerID, InvestorID, InstrumentID and ExchangeID, plus
// InvestUnitID: 11 + 13 + 31 + 9 + 17 = 81.
struct CThostFtdcQryInvestorPositionField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExchangeID[9];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryInvestorPositionField) == 81);

// BizType is one byte between CurrencyID and AccountID: 11 + 13 + 4 + 1 + 13 = 42.
struct CThostFtdcQryTradingAccountField {
  char BrokerID[11];
  char InvestorID[13];
  char CurrencyID[4];
  char BizType;
  char AccountID[13];
};
static_assert(sizeof(CThostFtdcQryTradingAccountField) == 42);

// The same 24 bytes and widths as CThostFtdcUserLogoutField, with InvestorID in place of UserID.
struct CThostFtdcQryInvestorField {
  char BrokerID[11];
  char InvestorID[13];
};
static_assert(sizeof(CThostFtdcQryInvestorField) == 24);

struct CThostFtdcQryTradingCodeField {
  char BrokerID[11];
  char InvestorID[13];
  char ExchangeID[9];
  char ClientID[11];
  char ClientIDType;
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryTradingCodeField) == 62);

// HedgeFlag takes the header's one-character hedge codes; the answer repeats InstrumentID,
// HedgeFlag, ExchangeID and InvestUnitID at other offsets, so it cannot be overlaid on this
// record.
struct CThostFtdcQryInstrumentMarginRateField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char HedgeFlag;
  char ExchangeID[9];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryInstrumentMarginRateField) == 82);

struct CThostFtdcQrySettlementInfoField {
  char BrokerID[11];
  char InvestorID[13];
  char TradingDay[9];  // empty: the latest statement
  char AccountID[13];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcQrySettlementInfoField) == 50);

// Only the broker is named; each answer record carries one Content piece of up to 501 bytes.
struct CThostFtdcQryNoticeField {
  char BrokerID[11];
};
static_assert(sizeof(CThostFtdcQryNoticeField) == 11);

// The same three fields as CThostFtdcQueryCFMMCTradingAccountTokenField, 11 + 13 + 17 = 41.
struct CThostFtdcQryTradingNoticeField {
  char BrokerID[11];
  char InvestorID[13];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQryTradingNoticeField) == 41);

struct CThostFtdcQryOptionSelfCloseField {
  char BrokerID[11];
  char InvestorID[13];
  char InstrumentID[31];
  char ExchangeID[9];
  char OptionSelfCloseSysID[21];
  char InsertTimeStart[9];
  char InsertTimeEnd[9];
};
static_assert(sizeof(CThostFtdcQryOptionSelfCloseField) == 103);

// Keyed by AccountID rather than InvestorID, with BankID[4] and CurrencyID[4]: 11 + 13 + 4 + 4 =
// 32.
struct CThostFtdcQryTransferSerialField {
  char BrokerID[11];
  char AccountID[13];
  char BankID[4];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcQryTransferSerialField) == 32);

// The transfer-history query with BankBranchID[5] between BankID and CurrencyID: 32 + 5 = 37.
struct CThostFtdcQryAccountregisterField {
  char BrokerID[11];
  char AccountID[13];
  char BankID[4];
  char BankBranchID[5];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcQryAccountregisterField) == 37);

// These 20 bytes are the first 20 of CThostFtdcContractBankField, which adds only BankName.
struct CThostFtdcQryContractBankField {
  char BrokerID[11];
  char BankID[4];
  char BankBrchID[5];
};
static_assert(sizeof(CThostFtdcQryContractBankField) == 20);

// The request for the investor-service token, echoed in its response.
struct CThostFtdcQueryCFMMCTradingAccountTokenField {
  char BrokerID[11];
  char InvestorID[13];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcQueryCFMMCTradingAccountTokenField) == 41);

// ---- query answers ---------------------------------------------------------------------------

struct CThostFtdcInvestorPositionField {
  // Opens with InstrumentID before BrokerID and InvestorID, the reverse of the position query's
  // order, so the query's bytes do not line up with the answer's.
  char InstrumentID[31];
  char BrokerID[11];
  char InvestorID[13];
  // Three one-byte codes in a row put YdPosition at offset 58 (31 + 11 + 13 + 3), not a multiple
  // of four; read packed members by name, not through an int32_t or double pointer to their
  // address, which assumes alignment.
  char PosiDirection;
  char HedgeFlag;
  char PositionDate;
  int32_t YdPosition;
  int32_t Position;
  int32_t LongFrozen;
  int32_t ShortFrozen;
  double LongFrozenAmount;
  double ShortFrozenAmount;
  int32_t OpenVolume;
  int32_t CloseVolume;
  double OpenAmount;
  double CloseAmount;
  double PositionCost;
  double PreMargin;
  double UseMargin;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  double PreSettlementPrice;
  double SettlementPrice;
  char TradingDay[9];
  int32_t SettlementID;
  double OpenCost;
  double ExchangeMargin;
  int32_t CombPosition;
  int32_t CombLongFrozen;
  int32_t CombShortFrozen;
  double CloseProfitByDate;
  double CloseProfitByTrade;
  int32_t TodayPosition;
  double MarginRateByMoney;
  double MarginRateByVolume;
  int32_t StrikeFrozen;
  double StrikeFrozenAmount;
  int32_t AbandonFrozen;
  char ExchangeID[9];
  int32_t YdStrikeFrozen;
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcInvestorPositionField) == 333);

// Twenty-one doubles follow the 24 bytes of BrokerID and AccountID, so CashIn, the fourteenth,
// sits at 24 + 13 × 8 = 128 and Reserve ends at 192; the asserted 305 adds 9 + 4 + 6 × 8 + 4 + 6 ×
// 8.
struct CThostFtdcTradingAccountField {
  char BrokerID[11];
  char AccountID[13];
  double PreMortgage;
  double PreCredit;
  double PreDeposit;
  double PreBalance;
  double PreMargin;
  double InterestBase;
  double Interest;
  double Deposit;
  double Withdraw;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CurrMargin;
  // The option premium flow of the day (received minus paid); the terminal adds it to the equity.
  // It must stay right after CurrMargin.
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  double Balance;
  double Available;
  double WithdrawQuota;
  double Reserve;
  char TradingDay[9];
  int32_t SettlementID;
  double Credit;
  double Mortgage;
  double ExchangeMargin;
  double DeliveryMargin;
  double ExchangeDeliveryMargin;
  double ReserveBalance;
  char CurrencyID[4];
  double PreFundMortgageIn;
  double PreFundMortgageOut;
  double FundMortgageIn;
  double FundMortgageOut;
  double FundMortgageAvailable;
  double MortgageableFund;
};
static_assert(sizeof(CThostFtdcTradingAccountField) == 305);

// Opens with InvestorID before BrokerID, the reverse of CThostFtdcQryInvestorField, so the 24-byte
// query and the answer's first 24 bytes differ even for one account.
struct CThostFtdcInvestorField {
  char InvestorID[13];
  char BrokerID[11];
  char InvestorGroupID[13];
  char InvestorName[81];
  char IdentifiedCardType;
  char IdentifiedCardNo[51];
  int32_t IsActive;
  char Telephone[41];
  char Address[101];
  char OpenDate[9];
  char Mobile[41];
  char CommModelID[13];
  char MarginModelID[13];
};
static_assert(sizeof(CThostFtdcInvestorField) == 392);

// InvestorID comes first here too, and IsActive is a 32-bit number, not a char.
struct CThostFtdcTradingCodeField {
  char InvestorID[13];
  char BrokerID[11];
  char ExchangeID[9];
  char ClientID[11];
  int32_t IsActive;
  char ClientIDType;  // '1' speculation, '2' arbitrage, '3' hedge
  char BranchID[9];
  char BizType;
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcTradingCodeField) == 76);

// InvestorRange sits between InstrumentID and BrokerID, and the four ratios are doubles from
// offset 57 (31 + 1 + 11 + 13 + 1).
struct CThostFtdcInstrumentMarginRateField {
  char InstrumentID[31];
  char InvestorRange;
  char BrokerID[11];
  char InvestorID[13];
  char HedgeFlag;
  double LongMarginRatioByMoney;
  double LongMarginRatioByVolume;
  double ShortMarginRatioByMoney;
  double ShortMarginRatioByVolume;
  int32_t IsRelative;
  char ExchangeID[9];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcInstrumentMarginRateField) == 119);

// One piece of a settlement statement; a statement is the Content of its records in order.
struct CThostFtdcSettlementInfoField {
  char TradingDay[9];
  int32_t SettlementID;
  char BrokerID[11];
  char InvestorID[13];
  int32_t SequenceNo;
  // A full piece is 501 bytes with no NUL, so append each with a bounded length; join the bytes
  // before converting from GBK, since converting pieces one by one would break any two-byte
  // character that straddles a boundary.
  char Content[501];
  char AccountID[13];
  char CurrencyID[4];
};
static_assert(sizeof(CThostFtdcSettlementInfoField) == 559);

// SequenceLabel holds two characters and a NUL, or three without one; Content has the settlement
// piece's width of 501.
struct CThostFtdcNoticeField {
  char BrokerID[11];
  char Content[501];
  char SequenceLabel[3];
};
static_assert(sizeof(CThostFtdcNoticeField) == 515);

// A trading notice as the query answers it.
struct CThostFtdcTradingNoticeField {
  // Holds the fields of CThostFtdcTradingNoticeInfoField plus InvestorRange and UserID, 557 + 1 +
  // 13 = 571, but in another order: SequenceSeries comes before FieldContent here and after it
  // there, so convert between the two field by field.
  char BrokerID[11];
  char InvestorRange;
  char InvestorID[13];
  // The 16-bit SequenceSeries appears only in the two notice records; every other count in this
  // file is 32-bit.
  int16_t SequenceSeries;
  char UserID[13];
  char SendTime[9];
  int32_t SequenceNo;
  char FieldContent[501];
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcTradingNoticeField) == 571);

// A trading notice as the private flow pushes it.
struct CThostFtdcTradingNoticeInfoField {
  char BrokerID[11];
  char InvestorID[13];
  char SendTime[9];
  char FieldContent[501];
  int16_t SequenceSeries;
  int32_t SequenceNo;
  char InvestUnitID[17];
};
static_assert(sizeof(CThostFtdcTradingNoticeInfoField) == 557);

// KeyID sits at offset 35 (11 + 11 + 13), between the text names and Token.
struct CThostFtdcCFMMCTradingAccountTokenField {
  char BrokerID[11];
  char ParticipantID[11];
  char AccountID[13];
  int32_t KeyID;
  char Token[21];
};
static_assert(sizeof(CThostFtdcCFMMCTradingAccountTokenField) == 60);

// ---- banks and transfers ---------------------------------------------------------------------

struct CThostFtdcContractBankField {
  char BrokerID[11];
  char BankID[4];
  char BankBrchID[5];
  char BankName[101];
};
static_assert(sizeof(CThostFtdcContractBankField) == 121);

// A bank link of 407 bytes with two names, CustomerName[51] and LongCustomerName[161]; TID sits at
// offset 240, followed by CustType, BankAccType and the long name.
struct CThostFtdcAccountregisterField {
  char TradeDay[9];
  char BankID[4];
  char BankBranchID[5];
  char BankAccount[41];
  char BrokerID[11];
  char BrokerBranchID[31];
  char AccountID[13];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustomerName[51];
  char CurrencyID[4];
  char OpenOrDestroy;  // '1' open, '0' closed
  char RegDate[9];
  char OutDate[9];
  int32_t TID;
  char CustType;
  char BankAccType;
  char LongCustomerName[161];
};
static_assert(sizeof(CThostFtdcAccountregisterField) == 407);

// One row of transfer history that closes with ErrorID and ErrorMsg in the 85-byte shape of
// CThostFtdcRspInfoField, so each row carries its own code and message.
struct CThostFtdcTransferSerialField {
  int32_t PlateSerial;
  char TradeDate[9];
  char TradingDay[9];
  char TradeTime[9];
  // Six characters plus the NUL fill the seven bytes.
  char TradeCode[7];  // "202001" bank to futures, "202002" futures to bank
  int32_t SessionID;
  char BankID[4];
  char BankBranchID[5];
  char BankAccType;
  char BankAccount[41];
  char BankSerial[13];
  char BrokerID[11];
  char BrokerBranchID[31];
  char FutureAccType;
  char AccountID[13];
  char InvestorID[13];
  int32_t FutureSerial;
  char IdCardType;
  char IdentifiedCardNo[51];
  char CurrencyID[4];
  double TradeAmount;
  double CustFee;
  double BrokerFee;
  char AvailabilityFlag;
  char OperatorCode[17];
  char BankNewAccount[41];
  int32_t ErrorID;
  char ErrorMsg[81];
};
static_assert(sizeof(CThostFtdcTransferSerialField) == 403);

// A transfer asked for from the futures side.
struct CThostFtdcReqTransferField {
  // Its first 678 bytes (839 − 161), TradeCode through TransferStatus, hold the same fields as
  // CThostFtdcRspTransferField, which then inserts ErrorID and ErrorMsg before LongCustomerName:
  // 839 + 85 = 924.
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int32_t PlateSerial;
  char LastFragment;
  int32_t SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  char BankPassWord[41];
  char AccountID[13];
  char Password[41];
  // InstallID precedes FutureSerial here and in the transfer return, while both bank-balance
  // records put FutureSerial first; both are 32-bit, so a swap leaves every size assert unchanged.
  int32_t InstallID;
  int32_t FutureSerial;
  char UserID[13];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  char Digest[36];
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int32_t RequestID;
  int32_t TID;
  char TransferStatus;
  char LongCustomerName[161];
};
static_assert(sizeof(CThostFtdcReqTransferField) == 839);

// A transfer's outcome as the private flow returns it.
struct CThostFtdcRspTransferField {
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int32_t PlateSerial;
  char LastFragment;
  int32_t SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  char BankPassWord[41];
  char AccountID[13];
  char Password[41];
  int32_t InstallID;
  int32_t FutureSerial;
  char UserID[13];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  char Digest[36];
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int32_t RequestID;
  int32_t TID;
  char TransferStatus;
  // Inserted between TransferStatus and LongCustomerName, so LongCustomerName sits 85 bytes later
  // than in the request.
  int32_t ErrorID;
  char ErrorMsg[81];
  char LongCustomerName[161];
};
static_assert(sizeof(CThostFtdcRspTransferField) == 924);

// A bank balance asked for from the futures side.
struct CThostFtdcReqQueryAccountField {
  // Shares the transfer request's fields through Password but lacks TradeAmount,
  // FutureFetchAmount, FeePayFlag, CustFee, BrokerFee, Message and TransferStatus: 839 − (8 + 8 +
  // 1 + 8 + 8 + 129 + 1) = 676.
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int32_t PlateSerial;
  char LastFragment;
  int32_t SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  char BankPassWord[41];
  char AccountID[13];
  char Password[41];
  int32_t FutureSerial;
  int32_t InstallID;
  char UserID[13];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  char Digest[36];
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int32_t RequestID;
  int32_t TID;
  char LongCustomerName[161];
};
static_assert(sizeof(CThostFtdcReqQueryAccountField) == 676);

// The bank balance as the private flow returns it.
struct CThostFtdcNotifyQueryAccountField {
  // The query request's fields with BankUseAmount, BankFetchAmount, ErrorID and ErrorMsg inserted
  // before LongCustomerName: 676 + 16 + 85 = 777.
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int32_t PlateSerial;
  char LastFragment;
  int32_t SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  char BankPassWord[41];
  char AccountID[13];
  char Password[41];
  int32_t FutureSerial;
  int32_t InstallID;
  char UserID[13];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  char Digest[36];
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int32_t RequestID;
  int32_t TID;
  double BankUseAmount;
  double BankFetchAmount;
  int32_t ErrorID;
  char ErrorMsg[81];
  char LongCustomerName[161];
};
static_assert(sizeof(CThostFtdcNotifyQueryAccountField) == 777);

// ---- public flow -----------------------------------------------------------------------------

struct CThostFtdcInstrumentStatusField {
  // The asserted 95 is 9 + 31 + 9 + 31 + 1 + 4 + 9 + 1; TradingSegmentSN sits at offset 81, right
  // after the one-byte InstrumentStatus.
  char ExchangeID[9];
  char ExchangeInstID[31];
  char SettlementGroupID[9];
  // Matching a status to an instrument has to try the instrument's product as well, since either
  // name can appear here.
  char InstrumentID[31];  // a product or an instrument the status applies to
  // One of the header's codes '0' to '6'; among them '2' is continuous trading.
  char InstrumentStatus;
  int32_t TradingSegmentSN;
  // HH:MM:SS is eight characters, so the ninth byte holds the NUL.
  char EnterTime[9];  // HH:MM:SS
  char EnterReason;   // '1' automatic, '2' manual, '3' fuse
};
static_assert(sizeof(CThostFtdcInstrumentStatusField) == 95);

#pragma pack(pop)

}  // namespace qz
