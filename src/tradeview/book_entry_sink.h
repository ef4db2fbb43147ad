#pragma once
// The record sink a trade manager gives each CTP session. It hands everything on to the
// account's records, but holds the order and fill records (answers, returns, insert failures)
// until the manager opens it: the flow's replay starts right after the login answer, on the
// library's thread, before the UI thread has loaded the day's files or taken the instruments of
// the code tables (whose start-up data may still be on its way). Held records go on, in the
// order they came, when the manager calls open(); later ones go straight through.
#include <deque>
#include <functional>
#include <mutex>

#include "trade/trade_record_sink.h"

namespace qz {

class BookEntrySink final : public TradeRecordSink {
 public:
  explicit BookEntrySink(TradeRecordSink& inner) : m_inner(inner) {}

  // Lets the held records through (UI thread); idempotent.
  void open();
  bool isOpen() const;

  void onFunds(const CThostFtdcTradingAccountField& funds) override { m_inner.onFunds(funds); }
  void onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) override {
    m_inner.onPosition(position, isLast);
  }
  void onInvestor(const CThostFtdcInvestorField& investor) override { m_inner.onInvestor(investor); }
  void onTradingCode(const CThostFtdcTradingCodeField& code, bool first) override { m_inner.onTradingCode(code, first); }
  void onMarginRate(const CThostFtdcInstrumentMarginRateField& rate) override { m_inner.onMarginRate(rate); }
  void onActionFailed(const CThostFtdcInputOrderActionField* request, const CThostFtdcOrderActionField* action,
                      const CThostFtdcRspInfoField* info) override {
    m_inner.onActionFailed(request, action, info);
  }
  void onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) override {
    m_inner.onInstrumentStatus(status);
  }

  void onOrderAnswer(const CThostFtdcOrderField* order, bool isLast) override;
  void onTradeAnswer(const CThostFtdcTradeField* trade, bool isLast) override;
  void onOrderReturn(const CThostFtdcOrderField& order) override;
  void onTradeReturn(const CThostFtdcTradeField& trade) override;
  void onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) override;

 private:
  // Runs `deliver` now when open, else keeps it for open().
  void pass(std::function<void()> deliver);

  TradeRecordSink& m_inner;
  mutable std::mutex m_mutex;  // held while records are handed on, so none overtakes the held ones
  bool m_open = false;
  std::deque<std::function<void()>> m_held;
};

}  // namespace qz
