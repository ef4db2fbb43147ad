/*
 * Converts between CTP wire structs and the engine's broker records. The toEngine overloads copy
 * request fields into engine types. The toWire builders fill value-initialised CTP structs from
 * engine records, so any field not set stays zero. settlementRecords splits a settlement text into
 * numbered records. Empty one-character request codes are replaced by engine defaults, and several
 * output fields are fixed constants rather than taken from the record.
 */
#include "sim/broker/wire_records.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gbk_text.h"

namespace qz {

// The text is converted to GBK before the width is applied, so the limit counts GBK bytes, which
// can differ from the UTF-8 byte count.
void putTextField(char* field, size_t width, const std::string& utf8) {
  setFixedField(field, width, utf8ToGbk(utf8));
}

// Reads a fixed-width field back as UTF-8, the reverse direction of putTextField.
std::string textField(const char* field, size_t width) { return fixedFieldUtf8(field, width); }

namespace {

// A one-character code field, '\0' read as the engine's default.
char codeOr(char value, char fallback) { return value == '\0' ? fallback : value; }

}  // namespace

// ---- requests ----------------------------------------------------------------------------------

BrokerOrderInsert toEngine(const CThostFtdcInputOrderField& in) {
  // Hedge and volume condition fall back to speculation and any-volume when the client sends '\0'.
  // Direction, offset, price type and time condition are copied as sent, '\0' included.
  BrokerOrderInsert out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.orderRef = getText(in.OrderRef);
  out.requestId = in.RequestID;
  out.direction = in.Direction;
  // Only the first character of CombOffsetFlag and CombHedgeFlag is read, and later characters are
  // ignored.
  out.offset = in.CombOffsetFlag[0];
  out.hedge = codeOr(in.CombHedgeFlag[0], broker::kSpeculation);
  out.priceType = in.OrderPriceType;
  out.limitPrice = in.LimitPrice;
  out.volume = in.VolumeTotalOriginal;
  out.timeCondition = in.TimeCondition;
  out.volumeCondition = codeOr(in.VolumeCondition, broker::kAnyVolume);
  out.minVolume = in.MinVolume;
  return out;
}

BrokerOrderAction toEngine(const CThostFtdcInputOrderActionField& in) {
  // Both ways of naming the target order are carried over: exchange with OrderSysID, and front,
  // session with OrderRef.
  BrokerOrderAction out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.orderSysId = getText(in.OrderSysID);
  out.orderRef = getText(in.OrderRef);
  out.frontId = in.FrontID;
  out.sessionId = in.SessionID;
  out.requestId = in.RequestID;
  // OrderActionRef is an integer on the wire and text in the engine. The toWire for an action
  // turns it back with atoi.
  out.orderActionRef = std::to_string(in.OrderActionRef);
  return out;
}

BrokerExecOrderInsert toEngine(const CThostFtdcInputExecOrderField& in) {
  // Four codes fall back to engine defaults when sent as '\0': hedge becomes speculation, position
  // direction becomes long, and the reserve flag and close flag become the literal characters '0'
  // and '1'. Offset and action type are copied as sent.
  BrokerExecOrderInsert out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.execOrderRef = getText(in.ExecOrderRef);
  out.requestId = in.RequestID;
  out.volume = in.Volume;
  out.offset = in.OffsetFlag;
  out.hedge = codeOr(in.HedgeFlag, broker::kSpeculation);
  out.actionType = in.ActionType;
  out.posiDirection = codeOr(in.PosiDirection, broker::kLong);
  out.reservePositionFlag = codeOr(in.ReservePositionFlag, '0');
  out.closeFlag = codeOr(in.CloseFlag, '1');
  return out;
}

BrokerRequestAction toEngine(const CThostFtdcInputExecOrderActionField& in) {
  // Exec-order actions and self-close actions share BrokerRequestAction. sysId and ref take the
  // system id and reference pair that each CTP struct carries.
  BrokerRequestAction out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.sysId = getText(in.ExecOrderSysID);
  out.ref = getText(in.ExecOrderRef);
  out.frontId = in.FrontID;
  out.sessionId = in.SessionID;
  out.requestId = in.RequestID;
  return out;
}

BrokerSelfCloseInsert toEngine(const CThostFtdcInputOptionSelfCloseField& in) {
  BrokerSelfCloseInsert out;
  // Only the hedge flag gets a default here. OptSelfCloseFlag is copied as sent, even when it is
  // '\0'.
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.optionSelfCloseRef = getText(in.OptionSelfCloseRef);
  out.requestId = in.RequestID;
  out.volume = in.Volume;
  out.hedge = codeOr(in.HedgeFlag, broker::kSpeculation);
  out.optSelfCloseFlag = in.OptSelfCloseFlag;
  return out;
}

BrokerRequestAction toEngine(const CThostFtdcInputOptionSelfCloseActionField& in) {
  BrokerRequestAction out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.sysId = getText(in.OptionSelfCloseSysID);
  out.ref = getText(in.OptionSelfCloseRef);
  out.frontId = in.FrontID;
  out.sessionId = in.SessionID;
  out.requestId = in.RequestID;
  return out;
}

BrokerForQuoteInsert toEngine(const CThostFtdcInputForQuoteField& in) {
  // Only the account, instrument, exchange and reference are copied into the engine request.
  BrokerForQuoteInsert out;
  out.account = getText(in.InvestorID);
  out.instrumentId = getText(in.InstrumentID);
  out.exchangeId = getText(in.ExchangeID);
  out.forQuoteRef = getText(in.ForQuoteRef);
  return out;
}

BrokerTransferRequest toEngine(const CThostFtdcReqTransferField& in) {
  // Bank and funds passwords are copied as text, and the amount is copied as given.
  BrokerTransferRequest out;
  out.account = getText(in.AccountID);
  out.bankId = getText(in.BankID);
  out.bankBranchId = getText(in.BankBranchID);
  out.bankAccount = getText(in.BankAccount);
  out.bankPassword = getText(in.BankPassWord);
  out.fundsPassword = getText(in.Password);
  const std::string currency = getText(in.CurrencyID);
  // A blank CurrencyID leaves currencyId at the engine record's default rather than setting an
  // empty string.
  if (!currency.empty()) out.currencyId = currency;
  out.amount = in.TradeAmount;
  out.requestId = in.RequestID;
  return out;
}

BrokerTransferRequest toEngine(const CThostFtdcReqQueryAccountField& in) {
  // The bank balance query reuses the transfer request type, leaving amount at its default because
  // the query carries none.
  BrokerTransferRequest out;
  out.account = getText(in.AccountID);
  out.bankId = getText(in.BankID);
  out.bankBranchId = getText(in.BankBranchID);
  out.bankAccount = getText(in.BankAccount);
  out.bankPassword = getText(in.BankPassWord);
  out.fundsPassword = getText(in.Password);
  const std::string currency = getText(in.CurrencyID);
  if (!currency.empty()) out.currencyId = currency;
  out.requestId = in.RequestID;
  return out;
}

// ---- returns and query records -----------------------------------------------------------------

CThostFtdcInputOrderField toWire(const BrokerOrderInsert& insert, const std::string& brokerId) {
  // Rebuilds an input-order struct from the engine insert. The same account fills InvestorID and
  // UserID.
  CThostFtdcInputOrderField out{};
  putText(out.BrokerID, brokerId);
  putText(out.InvestorID, insert.account);
  putText(out.UserID, insert.account);
  putText(out.InstrumentID, insert.instrumentId);
  putText(out.ExchangeID, insert.exchangeId);
  putText(out.OrderRef, insert.orderRef);
  out.OrderPriceType = insert.priceType;
  out.Direction = insert.direction;
  out.CombOffsetFlag[0] = insert.offset;
  out.CombHedgeFlag[0] = insert.hedge;
  out.LimitPrice = insert.limitPrice;
  out.VolumeTotalOriginal = insert.volume;
  out.TimeCondition = insert.timeCondition;
  out.VolumeCondition = insert.volumeCondition;
  out.MinVolume = insert.minVolume;
  // ContingentCondition and ForceCloseReason are constant characters, not taken from the insert.
  out.ContingentCondition = '1';
  out.ForceCloseReason = '0';
  out.RequestID = insert.requestId;
  return out;
}

CThostFtdcOrderActionField toWire(const BrokerOrderAction& action, const std::string& brokerId,
                                  const BrokerError& error) {
  CThostFtdcOrderActionField out{};
  // Always describes a rejected delete: ActionFlag and OrderActionStatus are fixed, and StatusMsg
  // carries the error's message.
  putText(out.BrokerID, brokerId);
  putText(out.InvestorID, action.account);
  putText(out.UserID, action.account);
  // atoi gives 0 for a ref that is not a number, for example an empty string.
  out.OrderActionRef = std::atoi(action.orderActionRef.c_str());
  putText(out.OrderRef, action.orderRef);
  out.RequestID = action.requestId;
  out.FrontID = action.frontId;
  out.SessionID = action.sessionId;
  putText(out.ExchangeID, action.exchangeId);
  putText(out.OrderSysID, action.orderSysId);
  out.ActionFlag = '0';
  out.OrderActionStatus = 'c';  // rejected
  putText(out.StatusMsg, error.message);
  putText(out.InstrumentID, action.instrumentId);
  return out;
}

CThostFtdcOrderField toWire(const BrokerOrder& order) {
  // Request fields come from the order's original insert. Status, volumes, times, sequence numbers
  // and the status message come from the order's current state.
  const BrokerOrderInsert& in = order.insert;
  CThostFtdcOrderField out{};
  putText(out.BrokerID, order.brokerId);
  putText(out.InvestorID, in.account);
  putText(out.UserID, in.account);
  putText(out.InstrumentID, in.instrumentId);
  // ExchangeInstID repeats the instrument id, and ClientID and AccountID repeat the account.
  putText(out.ExchangeInstID, in.instrumentId);
  putText(out.ExchangeID, in.exchangeId);
  putText(out.OrderRef, in.orderRef);
  out.OrderPriceType = in.priceType;
  out.Direction = in.direction;
  out.CombOffsetFlag[0] = in.offset;
  out.CombHedgeFlag[0] = in.hedge;
  out.LimitPrice = in.limitPrice;
  out.VolumeTotalOriginal = in.volume;
  out.TimeCondition = in.timeCondition;
  out.VolumeCondition = in.volumeCondition;
  out.MinVolume = in.minVolume;
  out.ContingentCondition = '1';
  out.ForceCloseReason = '0';
  out.RequestID = in.requestId;
  putText(out.OrderLocalID, order.orderLocalId);
  putText(out.ClientID, in.account);
  out.OrderSubmitStatus = order.submitStatus;
  putText(out.TradingDay, order.tradingDay);
  putText(out.OrderSysID, order.orderSysId);
  out.OrderStatus = order.status;
  out.OrderType = '0';
  out.VolumeTraded = order.volumeTraded;
  out.VolumeTotal = order.volumeTotal;
  putText(out.InsertDate, order.insertDate);
  putText(out.InsertTime, order.insertTime);
  putText(out.UpdateTime, order.updateTime);
  putText(out.CancelTime, order.cancelTime);
  out.SequenceNo = order.sequenceNo;
  // FrontID and SessionID come from the insert, that is, from the session that placed the order.
  out.FrontID = in.frontId;
  out.SessionID = in.sessionId;
  putText(out.StatusMsg, order.statusMsg);
  out.BrokerOrderSeq = order.brokerOrderSeq;
  putText(out.AccountID, in.account);
  // Currency is always CNY, whatever the account.
  putText(out.CurrencyID, "CNY");
  return out;
}

CThostFtdcTradeField toWire(const BrokerTrade& trade) {
  // TradingRole, TradeType, PriceSource and TradeSource are constants. Every other field is copied
  // from the engine trade, and ExchangeInstID again repeats the instrument id.
  CThostFtdcTradeField out{};
  putText(out.BrokerID, trade.brokerId);
  putText(out.InvestorID, trade.account);
  putText(out.UserID, trade.account);
  putText(out.InstrumentID, trade.instrumentId);
  putText(out.ExchangeInstID, trade.instrumentId);
  putText(out.ExchangeID, trade.exchangeId);
  putText(out.OrderRef, trade.orderRef);
  putText(out.TradeID, trade.tradeId);
  out.Direction = trade.direction;
  putText(out.OrderSysID, trade.orderSysId);
  putText(out.ClientID, trade.account);
  out.TradingRole = '1';
  out.OffsetFlag = trade.offset;
  out.HedgeFlag = trade.hedge;
  out.Price = trade.price;
  out.Volume = trade.volume;
  putText(out.TradeDate, trade.tradeDate);
  putText(out.TradeTime, trade.tradeTime);
  out.TradeType = '0';
  out.PriceSource = '0';
  putText(out.OrderLocalID, trade.orderLocalId);
  out.SequenceNo = trade.sequenceNo;
  putText(out.TradingDay, trade.tradingDay);
  out.BrokerOrderSeq = trade.brokerOrderSeq;
  out.TradeSource = '0';
  return out;
}

CThostFtdcInvestorPositionField toWire(const BrokerPosition& p) {
  // Some wire fields share one engine value: ExchangeMargin takes useMargin, and CloseProfitByDate
  // and CloseProfitByTrade both take closeProfit, so the two close-profit views always agree.
  CThostFtdcInvestorPositionField out{};
  putText(out.InstrumentID, p.instrumentId);
  putText(out.BrokerID, p.brokerId);
  putText(out.InvestorID, p.account);
  out.PosiDirection = p.posiDirection;
  out.HedgeFlag = p.hedge;
  out.PositionDate = p.positionDate;
  out.YdPosition = p.ydPosition;
  out.Position = p.position;
  out.LongFrozen = p.longFrozen;
  out.ShortFrozen = p.shortFrozen;
  out.OpenVolume = p.openVolume;
  out.CloseVolume = p.closeVolume;
  out.OpenAmount = p.openAmount;
  out.CloseAmount = p.closeAmount;
  out.PositionCost = p.positionCost;
  out.UseMargin = p.useMargin;
  out.FrozenMargin = p.frozenMargin;
  out.FrozenCommission = p.frozenCommission;
  out.Commission = p.commission;
  out.CloseProfit = p.closeProfit;
  out.PositionProfit = p.positionProfit;
  out.PreSettlementPrice = p.preSettlementPrice;
  out.SettlementPrice = p.settlementPrice;
  putText(out.TradingDay, p.tradingDay);
  out.OpenCost = p.openCost;
  out.ExchangeMargin = p.useMargin;
  out.CloseProfitByDate = p.closeProfit;
  out.CloseProfitByTrade = p.closeProfit;
  out.TodayPosition = p.todayPosition;
  out.MarginRateByMoney = p.marginRateByMoney;
  putText(out.ExchangeID, p.exchangeId);
  return out;
}

CThostFtdcTradingAccountField toWire(const BrokerFunds& f) {
  // ExchangeMargin mirrors currMargin, and CurrencyID is always CNY. Funds fields the engine
  // record does not supply stay zero.
  CThostFtdcTradingAccountField out{};
  putText(out.BrokerID, f.brokerId);
  putText(out.AccountID, f.account);
  out.PreBalance = f.preBalance;
  out.Deposit = f.deposit;
  out.Withdraw = f.withdraw;
  out.FrozenMargin = f.frozenMargin;
  out.FrozenCash = f.frozenCash;
  out.FrozenCommission = f.frozenCommission;
  out.CurrMargin = f.currMargin;
  out.CashIn = f.cashIn;
  out.Commission = f.commission;
  out.CloseProfit = f.closeProfit;
  out.PositionProfit = f.positionProfit;
  out.Balance = f.balance;
  out.Available = f.available;
  out.WithdrawQuota = f.withdrawQuota;
  putText(out.TradingDay, f.tradingDay);
  out.ExchangeMargin = f.currMargin;
  putText(out.CurrencyID, "CNY");
  return out;
}

CThostFtdcInstrumentMarginRateField toWire(const BrokerMarginRate& rate, const std::string& brokerId,
                                           const std::string& account) {
  // The broker id and account come from the caller rather than from the rate record, and
  // InvestorRange is fixed.
  CThostFtdcInstrumentMarginRateField out{};
  putText(out.InstrumentID, rate.instrumentId);
  out.InvestorRange = '3';  // this investor
  putText(out.BrokerID, brokerId);
  putText(out.InvestorID, account);
  out.HedgeFlag = rate.hedge;
  out.LongMarginRatioByMoney = rate.longByMoney;
  out.LongMarginRatioByVolume = rate.longByVolume;
  out.ShortMarginRatioByMoney = rate.shortByMoney;
  out.ShortMarginRatioByVolume = rate.shortByVolume;
  putText(out.ExchangeID, rate.exchangeId);
  return out;
}

CThostFtdcInvestorField toWire(const BrokerInvestor& investor) {
  // IsActive is always 1 and the card type is fixed. Name, card number, open date and mobile are
  // copied as text.
  CThostFtdcInvestorField out{};
  putText(out.InvestorID, investor.account);
  putText(out.BrokerID, investor.brokerId);
  putText(out.InvestorName, investor.name);
  out.IdentifiedCardType = '1';  // identity card
  putText(out.IdentifiedCardNo, investor.identifiedCardNo);
  out.IsActive = 1;
  putText(out.OpenDate, investor.openDate);
  putText(out.Mobile, investor.mobile);
  return out;
}

CThostFtdcTradingCodeField toWire(const BrokerTradingCode& code, const std::string& brokerId,
                                  const std::string& account) {
  // ClientIDType and BizType are constants, and IsActive is always 1. Only the exchange and client
  // id come from the engine code.
  CThostFtdcTradingCodeField out{};
  putText(out.InvestorID, account);
  putText(out.BrokerID, brokerId);
  putText(out.ExchangeID, code.exchangeId);
  putText(out.ClientID, code.clientId);
  out.IsActive = 1;
  out.ClientIDType = '1';
  out.BizType = '1';
  return out;
}

CThostFtdcInstrumentStatusField toWire(const BrokerInstrumentStatus& status) {
  // The engine's single instrument id fills both ExchangeInstID and InstrumentID.
  CThostFtdcInstrumentStatusField out{};
  putText(out.ExchangeID, status.exchangeId);
  putText(out.ExchangeInstID, status.instrumentId);
  putText(out.InstrumentID, status.instrumentId);
  out.InstrumentStatus = status.status;
  out.TradingSegmentSN = status.tradingSegmentSn;
  putText(out.EnterTime, status.enterTime);
  out.EnterReason = status.enterReason;
  return out;
}

CThostFtdcExecOrderField toWire(const BrokerExecOrder& order) {
  // Built like the order return: request fields come from the exec order's insert, and state
  // fields such as submit status, result and sequence come from the exec order itself.
  const BrokerExecOrderInsert& in = order.insert;
  CThostFtdcExecOrderField out{};
  putText(out.BrokerID, order.brokerId);
  putText(out.InvestorID, in.account);
  putText(out.UserID, in.account);
  putText(out.InstrumentID, in.instrumentId);
  putText(out.ExchangeInstID, in.instrumentId);
  putText(out.ExchangeID, in.exchangeId);
  putText(out.ExecOrderRef, in.execOrderRef);
  out.Volume = in.volume;
  out.RequestID = in.requestId;
  out.OffsetFlag = in.offset;
  out.HedgeFlag = in.hedge;
  out.ActionType = in.actionType;
  out.PosiDirection = in.posiDirection;
  out.ReservePositionFlag = in.reservePositionFlag;
  out.CloseFlag = in.closeFlag;
  putText(out.ExecOrderLocalID, order.execOrderLocalId);
  putText(out.ClientID, in.account);
  out.OrderSubmitStatus = order.submitStatus;
  putText(out.TradingDay, order.tradingDay);
  putText(out.ExecOrderSysID, order.execOrderSysId);
  putText(out.InsertDate, order.insertDate);
  putText(out.InsertTime, order.insertTime);
  putText(out.CancelTime, order.cancelTime);
  out.ExecResult = order.execResult;
  out.SequenceNo = order.sequenceNo;
  out.FrontID = in.frontId;
  out.SessionID = in.sessionId;
  putText(out.StatusMsg, order.statusMsg);
  putText(out.AccountID, in.account);
  putText(out.CurrencyID, "CNY");
  return out;
}

CThostFtdcOptionSelfCloseField toWire(const BrokerSelfClose& s) {
  const BrokerSelfCloseInsert& in = s.insert;
  // Built like the exec-order return, with request fields from the self-close insert and state
  // fields from the self-close record.
  CThostFtdcOptionSelfCloseField out{};
  putText(out.BrokerID, s.brokerId);
  putText(out.InvestorID, in.account);
  putText(out.UserID, in.account);
  putText(out.InstrumentID, in.instrumentId);
  putText(out.ExchangeInstID, in.instrumentId);
  putText(out.ExchangeID, in.exchangeId);
  putText(out.OptionSelfCloseRef, in.optionSelfCloseRef);
  out.Volume = in.volume;
  out.RequestID = in.requestId;
  out.HedgeFlag = in.hedge;
  out.OptSelfCloseFlag = in.optSelfCloseFlag;
  putText(out.OptionSelfCloseLocalID, s.optionSelfCloseLocalId);
  putText(out.ClientID, in.account);
  out.OrderSubmitStatus = s.submitStatus;
  putText(out.TradingDay, s.tradingDay);
  putText(out.OptionSelfCloseSysID, s.optionSelfCloseSysId);
  putText(out.InsertDate, s.insertDate);
  putText(out.InsertTime, s.insertTime);
  putText(out.CancelTime, s.cancelTime);
  out.ExecResult = s.execResult;
  out.SequenceNo = s.sequenceNo;
  out.FrontID = in.frontId;
  out.SessionID = in.sessionId;
  putText(out.StatusMsg, s.statusMsg);
  putText(out.AccountID, in.account);
  putText(out.CurrencyID, "CNY");
  return out;
}

CThostFtdcRspTransferField toWireReturn(const BrokerTransfer& t) {
  // TransferStatus is derived from errorId, and errorId also fills ErrorID. For example, errorId 0
  // gives '0', and any other id, such as 5, gives '1'.
  CThostFtdcRspTransferField out{};
  putText(out.TradeCode, t.tradeCode);
  putText(out.BankID, t.bankId);
  putText(out.BankBranchID, t.bankBranchId);
  putText(out.BrokerID, t.brokerId);
  putText(out.TradeDate, t.tradeDate);
  putText(out.TradeTime, t.tradeTime);
  putText(out.TradingDay, t.tradingDay);
  putText(out.BankAccount, t.bankAccount);
  putText(out.AccountID, t.account);
  out.FutureSerial = t.futureSerial;
  putText(out.UserID, t.account);
  putText(out.CurrencyID, t.currencyId);
  out.TradeAmount = t.amount;
  out.RequestID = t.requestId;
  out.TransferStatus = t.errorId == 0 ? '0' : '1';
  out.ErrorID = t.errorId;
  putText(out.ErrorMsg, t.errorMsg);
  return out;
}

CThostFtdcTransferSerialField toWireSerial(const BrokerTransfer& t) {
  // futureSerial fills both PlateSerial and FutureSerial, and the account fills both AccountID and
  // InvestorID. The account types and availability flag are constants.
  CThostFtdcTransferSerialField out{};
  out.PlateSerial = t.futureSerial;
  putText(out.TradeDate, t.tradeDate);
  putText(out.TradingDay, t.tradingDay);
  putText(out.TradeTime, t.tradeTime);
  putText(out.TradeCode, t.tradeCode);
  putText(out.BankID, t.bankId);
  putText(out.BankBranchID, t.bankBranchId);
  out.BankAccType = '1';
  putText(out.BankAccount, t.bankAccount);
  putText(out.BrokerID, t.brokerId);
  out.FutureAccType = '1';
  putText(out.AccountID, t.account);
  putText(out.InvestorID, t.account);
  out.FutureSerial = t.futureSerial;
  putText(out.CurrencyID, t.currencyId);
  out.TradeAmount = t.amount;
  out.AvailabilityFlag = '1';
  out.ErrorID = t.errorId;
  putText(out.ErrorMsg, t.errorMsg);
  return out;
}

CThostFtdcContractBankField toWire(const BrokerBank& bank, const std::string& brokerId) {
  // The broker id comes from the caller, and the bank fields are copied as text.
  CThostFtdcContractBankField out{};
  putText(out.BrokerID, brokerId);
  putText(out.BankID, bank.bankId);
  putText(out.BankBrchID, bank.bankBranchId);
  putText(out.BankName, bank.bankName);
  return out;
}

CThostFtdcAccountregisterField toWire(const BrokerBankAccount& account, const std::string& brokerId,
                                      const std::string& accountId, const std::string& tradingDay) {
  // The trading day, broker and account come from the caller. The id card type, open-or-destroy,
  // customer type and bank account type codes are constants.
  CThostFtdcAccountregisterField out{};
  putText(out.TradeDay, tradingDay);
  putText(out.BankID, account.bankId);
  putText(out.BankBranchID, account.bankBranchId);
  putText(out.BankAccount, account.bankAccount);
  putText(out.BrokerID, brokerId);
  putText(out.AccountID, accountId);
  out.IdCardType = '1';
  putText(out.CurrencyID, account.currencyId);
  out.OpenOrDestroy = '1';
  out.CustType = '0';
  out.BankAccType = '1';
  return out;
}

CThostFtdcRspInfoField toWire(const BrokerError& error) {
  // Copies the error id and message into the response info that accompanies a reply.
  CThostFtdcRspInfoField out{};
  out.ErrorID = error.id;
  putText(out.ErrorMsg, error.message);
  return out;
}

std::vector<CThostFtdcSettlementInfoField> settlementRecords(const std::string& utf8, const std::string& tradingDay,
                                                             const std::string& brokerId,
                                                             const std::string& account) {
  // The text is converted to GBK once and then cut into Content-sized chunks, each sent as its own
  // record numbered from 1.
  std::vector<CThostFtdcSettlementInfoField> records;
  const std::string gbk = utf8ToGbk(utf8);
  std::string_view rest = gbk;
  // One byte of Content is kept back. For example, if kContent were 500, a 1200-byte text would
  // give three records of 500, 500 and 200 bytes, or slightly less where gbkSafePrefixLength cuts
  // earlier.
  constexpr size_t kContent = sizeof(CThostFtdcSettlementInfoField::Content) - 1;
  while (!rest.empty()) {
    size_t take = gbkSafePrefixLength(rest, kContent);
    if (take == 0) take = std::min(rest.size(), kContent);  // never stall on a broken byte
    CThostFtdcSettlementInfoField out{};
    putText(out.TradingDay, tradingDay);
    putText(out.BrokerID, brokerId);
    putText(out.InvestorID, account);
    putText(out.AccountID, account);
    putText(out.CurrencyID, "CNY");
    // SequenceNo counts the records in output order, starting at 1.
    out.SequenceNo = static_cast<int32_t>(records.size() + 1);
    setFixedField(out.Content, sizeof out.Content, rest.substr(0, take));
    records.push_back(out);
    rest.remove_prefix(take);
  }
  // An empty text gives no records at all.
  return records;
}

}  // namespace qz
