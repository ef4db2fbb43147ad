#pragma once
// The broker engine's plain records. Their fields and one-character codes mean what the CTP
// fields of the same names mean, so the broker front copies them into the trader API's field
// structs one to one; the engine itself knows nothing of the trader library. Texts are UTF-8
// (the front converts them to GBK), prices are doubles in yuan as the API carries them.
#include <cstdint>
#include <string>

namespace qz {

namespace broker {
// Direction
inline constexpr char kBuy = '0';
inline constexpr char kSell = '1';
// CombOffsetFlag[0] / OffsetFlag
inline constexpr char kOpen = '0';
inline constexpr char kClose = '1';
inline constexpr char kForceClose = '2';
inline constexpr char kCloseToday = '3';
inline constexpr char kCloseYesterday = '4';
// CombHedgeFlag[0] / HedgeFlag
inline constexpr char kSpeculation = '1';
inline constexpr char kArbitrage = '2';
inline constexpr char kHedge = '3';
// OrderPriceType
inline constexpr char kAnyPrice = '1';
inline constexpr char kLimitPrice = '2';
// TimeCondition
inline constexpr char kImmediateOrCancel = '1';
inline constexpr char kGoodForDay = '3';
// VolumeCondition
inline constexpr char kAnyVolume = '1';
inline constexpr char kMinVolume = '2';
inline constexpr char kAllVolume = '3';
// OrderStatus
inline constexpr char kAllTraded = '0';
inline constexpr char kPartTradedQueueing = '1';
inline constexpr char kPartTradedNotQueueing = '2';
inline constexpr char kNoTradeQueueing = '3';
inline constexpr char kNoTradeNotQueueing = '4';
inline constexpr char kCanceled = '5';
inline constexpr char kStatusUnknown = 'a';
// OrderSubmitStatus
inline constexpr char kInsertSubmitted = '0';
inline constexpr char kCancelSubmitted = '1';
inline constexpr char kAccepted = '3';
inline constexpr char kInsertRejected = '4';
inline constexpr char kCancelRejected = '5';
// PosiDirection
inline constexpr char kNet = '1';
inline constexpr char kLong = '2';
inline constexpr char kShort = '3';
// PositionDate
inline constexpr char kTodayPosition = '1';
inline constexpr char kHistoryPosition = '2';
// InstrumentStatus
inline constexpr char kBeforeTrading = '0';
inline constexpr char kNoTrading = '1';
inline constexpr char kContinuous = '2';
inline constexpr char kAuctionOrdering = '3';
inline constexpr char kAuctionMatch = '5';
inline constexpr char kClosed = '6';
// InstStatusEnterReason
inline constexpr char kAutomatic = '1';
inline constexpr char kManual = '2';
// ExecResult
inline constexpr char kExecSucceeded = '0';
inline constexpr char kExecNoPosition = '1';
inline constexpr char kExecNoMoney = '2';
inline constexpr char kExecInstrumentNotFound = '6';
inline constexpr char kExecBadVolume = '8';
inline constexpr char kExecCanceled = 'c';
inline constexpr char kExecWaiting = 'n';
// ActionType of an exercise order
inline constexpr char kExercise = '1';
inline constexpr char kAbandon = '2';
// Trade codes of the transfers
inline constexpr const char* kBankToFutures = "202001";
inline constexpr const char* kFuturesToBank = "202002";
inline constexpr const char* kBankBalanceQuery = "204002";
}  // namespace broker

// An error answer: ErrorID and ErrorMsg. id 0 is success.
struct BrokerError {
  int id = 0;
  std::string message;
  explicit operator bool() const { return id != 0; }
};

// One account of the "[TradeUsers]" section.
struct BrokerAccountConfig {
  std::string account;      // UserID = InvestorID = AccountID
  std::string password;     // trading password; also the first funds password
  std::string brokerId;
  double initialFunds = 1000000.0;
  std::string authCode;     // empty: ReqAuthenticate accepts any code
  int passwordState = 0;    // 0, or 131/140/141: login answers that until the password changes
};

// ReqOrderInsert as the engine takes it.
struct BrokerOrderInsert {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;    // may be empty: the instrument's exchange is taken
  std::string orderRef;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
  char direction = broker::kBuy;
  char offset = broker::kOpen;
  char hedge = broker::kSpeculation;
  char priceType = broker::kLimitPrice;
  double limitPrice = 0;
  int32_t volume = 0;
  char timeCondition = broker::kGoodForDay;
  char volumeCondition = broker::kAnyVolume;
  int32_t minVolume = 1;
};

// An order as OnRtnOrder and ReqQryOrder report it.
struct BrokerOrder {
  BrokerOrderInsert insert;
  std::string brokerId;
  std::string orderSysId;      // "" until accepted; right-aligned in 12 columns
  std::string orderLocalId;    // right-aligned in 12 columns
  std::string tradingDay;      // YYYYMMDD
  std::string insertDate;      // calendar date of the insert, YYYYMMDD
  std::string insertTime;      // HH:MM:SS
  std::string updateTime;
  std::string cancelTime;      // "" unless canceled
  std::string statusMsg;       // UTF-8
  char status = broker::kStatusUnknown;
  char submitStatus = broker::kInsertSubmitted;
  int32_t volumeTraded = 0;
  int32_t volumeTotal = 0;     // lots still open
  int32_t sequenceNo = 0;      // 0 on the first ('a') return
  int32_t brokerOrderSeq = 0;
};

// A fill as OnRtnTrade and ReqQryTrade report it.
struct BrokerTrade {
  std::string account;
  std::string brokerId;
  std::string instrumentId;
  std::string exchangeId;
  std::string orderRef;
  std::string orderSysId;
  std::string orderLocalId;
  std::string tradeId;         // right-aligned in 12 columns
  std::string tradingDay;
  std::string tradeDate;       // calendar date
  std::string tradeTime;       // HH:MM:SS
  char direction = broker::kBuy;
  char offset = broker::kOpen;  // the offset applied: '3' today or '4' yesterday on SHFE/INE closes
  char hedge = broker::kSpeculation;
  double price = 0;
  int32_t volume = 0;
  int32_t sequenceNo = 0;
  int32_t brokerOrderSeq = 0;
  double closeProfit = 0;      // mark-to-market close profit of this fill
  double commission = 0;
};

// ReqOrderAction: by OrderRef + FrontID + SessionID, or by ExchangeID + OrderSysID.
struct BrokerOrderAction {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;
  std::string orderSysId;      // used when not empty
  std::string orderRef;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
  std::string orderActionRef;
};

// What ReqOrderInsert gets back at once: the refusal (then the front answers OnRspOrderInsert;
// the engine reports OnErrRtnOrderInsert through the listener) or the accepted order as it
// stood when the call returned (its returns have gone to the listener).
struct BrokerInsertResult {
  BrokerError error;
  BrokerOrder order;
};

// One side of one instrument and hedge flag, split by date as CTP does on SHFE and INE: there
// a today record ('1') and a history record ('2'); elsewhere one record ('1') with YdPosition.
struct BrokerPosition {
  std::string account;
  std::string brokerId;
  std::string instrumentId;
  std::string exchangeId;
  std::string tradingDay;
  char hedge = broker::kSpeculation;
  char posiDirection = broker::kLong;
  char positionDate = broker::kTodayPosition;
  int32_t ydPosition = 0;      // lots held at the start of the day (still held or closed)
  int32_t position = 0;        // lots now
  int32_t todayPosition = 0;   // of `position`, opened today
  int32_t longFrozen = 0;      // lots frozen by resting closes of this record (long side)
  int32_t shortFrozen = 0;
  int32_t openVolume = 0;
  int32_t closeVolume = 0;
  double openAmount = 0;
  double closeAmount = 0;
  double positionCost = 0;     // today's lots at their open price, earlier lots at pre-settlement
  double openCost = 0;         // every lot at its open price
  double useMargin = 0;
  double frozenMargin = 0;
  double frozenCommission = 0;
  double commission = 0;
  double closeProfit = 0;
  double positionProfit = 0;
  double preSettlementPrice = 0;
  double settlementPrice = 0;  // the last price during the day
  double marginRateByMoney = 0;
  int32_t multiplier = 1;
};

// The trading account as ReqQryTradingAccount reports it (CNY).
struct BrokerFunds {
  std::string account;
  std::string brokerId;
  std::string tradingDay;
  double preBalance = 0;
  double deposit = 0;
  double withdraw = 0;
  double frozenMargin = 0;
  double frozenCash = 0;       // option premiums of resting buys
  double frozenCommission = 0;
  double currMargin = 0;
  double cashIn = 0;           // option premium flow
  double commission = 0;
  double closeProfit = 0;
  double positionProfit = 0;
  double balance = 0;
  double available = 0;
  double withdrawQuota = 0;
};

struct BrokerMarginRate {
  std::string instrumentId;
  std::string exchangeId;
  char hedge = broker::kSpeculation;
  double longByMoney = 0;
  double longByVolume = 0;
  double shortByMoney = 0;
  double shortByVolume = 0;
};

struct BrokerInvestor {
  std::string account;
  std::string brokerId;
  std::string name;            // UTF-8
  std::string identifiedCardNo;
  std::string mobile;
  std::string openDate;
};

struct BrokerTradingCode {
  std::string exchangeId;
  std::string clientId;
};

// OnRtnInstrumentStatus for one exchange group. `instrumentId` names the group's products
// ("IF" for the stock index group of CFFEX, "T" for its treasury group; the exchange id else).
struct BrokerInstrumentStatus {
  std::string exchangeId;
  std::string instrumentId;
  char status = broker::kBeforeTrading;
  std::string enterTime;       // HH:MM:SS China time
  char enterReason = broker::kAutomatic;
  int32_t tradingSegmentSn = 0;
};

struct BrokerNotice {
  std::string content;         // UTF-8
  std::string sendTime;        // HH:MM:SS
};

// A contract bank and the account's signed bank account with it.
struct BrokerBank {
  std::string bankId;
  std::string bankBranchId;
  std::string bankName;        // UTF-8
};
struct BrokerBankAccount {
  std::string bankId;
  std::string bankBranchId;
  std::string bankName;
  std::string bankAccount;
  std::string currencyId = "CNY";
  double balance = 0;
};

// ReqFromBankToFutureByFuture, ReqFromFutureToBankByFuture, ReqQueryBankAccountMoneyByFuture.
struct BrokerTransferRequest {
  std::string account;
  std::string bankId;
  std::string bankBranchId;
  std::string bankAccount;
  std::string bankPassword;
  std::string fundsPassword;
  std::string currencyId = "CNY";
  double amount = 0;
  int32_t requestId = 0;
};

// A transfer done (or refused after reaching the bank) as the transfer returns and
// ReqQryTransferSerial report it.
struct BrokerTransfer {
  std::string account;
  std::string brokerId;
  std::string tradeCode;       // broker::kBankToFutures or kFuturesToBank
  std::string bankId;
  std::string bankBranchId;
  std::string bankAccount;
  std::string currencyId = "CNY";
  std::string tradeDate;
  std::string tradeTime;
  std::string tradingDay;
  double amount = 0;
  int32_t futureSerial = 0;
  int32_t requestId = 0;
  int32_t errorId = 0;
  std::string errorMsg;
};

struct BrokerBankBalance {
  std::string bankAccount;
  std::string currencyId = "CNY";
  double bankUseAmount = 0;
  double bankFetchAmount = 0;
};

// ReqExecOrderInsert.
struct BrokerExecOrderInsert {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;
  std::string execOrderRef;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
  int32_t volume = 0;
  char offset = broker::kClose;
  char hedge = broker::kSpeculation;
  char actionType = broker::kExercise;
  char posiDirection = broker::kLong;
  char reservePositionFlag = '0';
  char closeFlag = '1';
};

// OnRtnExecOrder / the exercise query.
struct BrokerExecOrder {
  BrokerExecOrderInsert insert;
  std::string brokerId;
  std::string execOrderSysId;
  std::string execOrderLocalId;
  std::string tradingDay;
  std::string insertDate;
  std::string insertTime;
  std::string cancelTime;
  std::string statusMsg;
  char submitStatus = broker::kAccepted;
  char execResult = broker::kExecWaiting;
  int32_t sequenceNo = 0;
};

// ReqExecOrderAction and ReqOptionSelfCloseAction: by reference + FrontID + SessionID, or by
// the system id.
struct BrokerRequestAction {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;
  std::string sysId;
  std::string ref;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
};

// ReqOptionSelfCloseInsert.
struct BrokerSelfCloseInsert {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;
  std::string optionSelfCloseRef;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
  int32_t volume = 0;
  char hedge = broker::kSpeculation;
  char optSelfCloseFlag = '1';  // '1' self-close the option, '2' keep it, '3' the seller's futures
};

// OnRtnOptionSelfClose / the self-close query.
struct BrokerSelfClose {
  BrokerSelfCloseInsert insert;
  std::string brokerId;
  std::string optionSelfCloseSysId;
  std::string optionSelfCloseLocalId;
  std::string tradingDay;
  std::string insertDate;
  std::string insertTime;
  std::string cancelTime;
  std::string statusMsg;
  char submitStatus = broker::kAccepted;
  char execResult = broker::kExecWaiting;
  int32_t sequenceNo = 0;
};

// ReqForQuoteInsert.
struct BrokerForQuoteInsert {
  std::string account;
  std::string instrumentId;
  std::string exchangeId;
  std::string forQuoteRef;
  int32_t frontId = 0;
  int32_t sessionId = 0;
  int32_t requestId = 0;
};

}  // namespace qz
