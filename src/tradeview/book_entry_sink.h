#pragma once
// The record sink a trade manager gives each CTP session: it hands everything on to the
// account's records, and before the first order or fill record of a session reaches the shared
// order book it has the day's files loaded (`beforeBook`, which runs once per trading day and
// returns at once after that). The flow's replay starts right after the login answer, on the
// library's thread, while the UI thread may not yet have heard of the login: without this a
// return could enter the book ahead of the day file that already holds its order.
#include <functional>

#include "trade/trade_record_sink.h"

namespace qz {

class BookEntrySink final : public TradeRecordSink {
 public:
  BookEntrySink(TradeRecordSink& inner, std::function<void()> beforeBook)
      : m_inner(inner), m_beforeBook(std::move(beforeBook)) {}

  void onFunds(const CThostFtdcTradingAccountField& funds) override { m_inner.onFunds(funds); }
  void onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) override {
    m_inner.onPosition(position, isLast);
  }
  void onInvestor(const CThostFtdcInvestorField& investor) override { m_inner.onInvestor(investor); }
  void onTradingCode(const CThostFtdcTradingCodeField& code, bool first) override { m_inner.onTradingCode(code, first); }
  void onMarginRate(const CThostFtdcInstrumentMarginRateField& rate) override { m_inner.onMarginRate(rate); }
  void onOrderAnswer(const CThostFtdcOrderField* order, bool isLast) override {
    ready();
    m_inner.onOrderAnswer(order, isLast);
  }
  void onTradeAnswer(const CThostFtdcTradeField* trade, bool isLast) override {
    ready();
    m_inner.onTradeAnswer(trade, isLast);
  }
  void onOrderReturn(const CThostFtdcOrderField& order) override {
    ready();
    m_inner.onOrderReturn(order);
  }
  void onTradeReturn(const CThostFtdcTradeField& trade) override {
    ready();
    m_inner.onTradeReturn(trade);
  }
  void onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) override {
    ready();
    m_inner.onInsertFailed(order, info);
  }
  void onActionFailed(const CThostFtdcInputOrderActionField* request, const CThostFtdcOrderActionField* action,
                      const CThostFtdcRspInfoField* info) override {
    m_inner.onActionFailed(request, action, info);
  }
  void onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) override {
    m_inner.onInstrumentStatus(status);
  }

 private:
  void ready() {
    if (m_beforeBook) m_beforeBook();
  }

  TradeRecordSink& m_inner;
  std::function<void()> m_beforeBook;
};

}  // namespace qz
