#pragma once
// Where a CTP session hands the records its queries and flows bring (one sink per account). Every
// call comes on the trader library's thread, one at a time: an implementation takes its own short
// lock, never blocks, and never calls the session back.
#include "trade/api/trader_fields.h"

namespace qz {

class TradeRecordSink {
 public:
  virtual ~TradeRecordSink() = default;

  // The funds record of a funds answer.
  virtual void onFunds(const CThostFtdcTradingAccountField& funds) = 0;
  // One record of a position answer; `position` is null for an empty answer. `isLast` ends the
  // answer: the records since the previous end are the account's whole position list.
  virtual void onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) = 0;
  virtual void onInvestor(const CThostFtdcInvestorField& investor) = 0;
  // One trading code (a new answer starts with `first`).
  virtual void onTradingCode(const CThostFtdcTradingCodeField& code, bool first) = 0;

  // Orders and fills: the records of a query answer (null for an empty answer) and the returns
  // of the private flow.
  virtual void onOrderAnswer(const CThostFtdcOrderField* order, bool isLast) { (void)order, (void)isLast; }
  virtual void onTradeAnswer(const CThostFtdcTradeField* trade, bool isLast) { (void)trade, (void)isLast; }
  virtual void onOrderReturn(const CThostFtdcOrderField& order) { (void)order; }
  virtual void onTradeReturn(const CThostFtdcTradeField& trade) { (void)trade; }
  virtual void onMarginRate(const CThostFtdcInstrumentMarginRateField& rate) { (void)rate; }

  // An order insert the broker or exchange refused (OnRspOrderInsert with an error,
  // OnErrRtnOrderInsert): the order as it was sent and the reason (may be null).
  virtual void onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) {
    (void)order, (void)info;
  }
  // A cancel the broker (`request`, from OnRspOrderAction) or the exchange (`action`, from
  // OnErrRtnOrderAction) refused; exactly one of the two is set.
  virtual void onActionFailed(const CThostFtdcInputOrderActionField* request, const CThostFtdcOrderActionField* action,
                              const CThostFtdcRspInfoField* info) {
    (void)request, (void)action, (void)info;
  }
  // An exchange session status of the public flow.
  virtual void onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) { (void)status; }
};

}  // namespace qz
