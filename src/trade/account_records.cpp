#include "trade/account_records.h"

#include "platform/gbk_text.h"
#include "trade/trade_account.h"

namespace qz {

void AccountRecords::onFunds(const CThostFtdcTradingAccountField& funds) {
  std::lock_guard lock(m_mutex);
  m_funds = funds;
}

void AccountRecords::onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) {
  std::lock_guard lock(m_mutex);
  if (position != nullptr) m_incoming.push_back(*position);
  if (isLast) {
    // Only a whole answer replaces the list: a reader never sees half of one.
    m_positions.swap(m_incoming);
    m_incoming.clear();
  }
}

void AccountRecords::onInvestor(const CThostFtdcInvestorField& investor) {
  std::lock_guard lock(m_mutex);
  m_investorName = fixedFieldUtf8(investor.InvestorName, sizeof investor.InvestorName);
}

void AccountRecords::onTradingCode(const CThostFtdcTradingCodeField& code, bool first) {
  std::lock_guard lock(m_mutex);
  if (first) m_exchanges.clear();
  const char c = exchangeCharOf(fixedField(code.ExchangeID, sizeof code.ExchangeID));
  if (c != '\0' && m_exchanges.find(c) == std::string::npos && m_exchanges.size() < kTradingExchangesMax) {
    m_exchanges.push_back(c);
  }
}

std::optional<CThostFtdcTradingAccountField> AccountRecords::funds() const {
  std::lock_guard lock(m_mutex);
  return m_funds;
}

std::vector<CThostFtdcInvestorPositionField> AccountRecords::positions() const {
  std::lock_guard lock(m_mutex);
  return m_positions;
}

std::string AccountRecords::investorName() const {
  std::lock_guard lock(m_mutex);
  return m_investorName;
}

std::string AccountRecords::exchanges() const {
  std::lock_guard lock(m_mutex);
  return m_exchanges;
}

}  // namespace qz
