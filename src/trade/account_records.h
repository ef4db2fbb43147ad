#pragma once
// The simple record keeper of one account: the latest funds, the position list of the last
// complete answer, the investor name and the exchanges with a trading code. The session fills it
// on the library's thread; the trade window reads copies on the UI thread.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trade/trade_record_sink.h"

namespace qz {

class AccountRecords final : public TradeRecordSink {
 public:
  void onFunds(const CThostFtdcTradingAccountField& funds) override;
  void onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) override;
  void onInvestor(const CThostFtdcInvestorField& investor) override;
  void onTradingCode(const CThostFtdcTradingCodeField& code, bool first) override;

  std::optional<CThostFtdcTradingAccountField> funds() const;
  std::vector<CThostFtdcInvestorPositionField> positions() const;
  std::string investorName() const;  // the broker's whole InvestorName (UTF-8)
  // The exchanges with a trading code, one character each (exchangeCharOf), at most 5.
  std::string exchanges() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<CThostFtdcTradingAccountField> m_funds;
  std::vector<CThostFtdcInvestorPositionField> m_positions;  // the last complete answer
  std::vector<CThostFtdcInvestorPositionField> m_incoming;   // the answer being received
  std::string m_investorName;
  std::string m_exchanges;
};

}  // namespace qz
