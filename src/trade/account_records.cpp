#include "trade/account_records.h"

#include "platform/gbk_text.h"
#include "trade/order_book.h"
#include "trade/order_record.h"
#include "trade/trade_account.h"

namespace qz {

AccountRecords::AccountRecords(AccountRecordsSetup setup) : m_setup(std::move(setup)) {
  if (m_setup.positions == nullptr) m_ownPositions = std::make_unique<PositionBook>();
  m_positions = m_setup.positions != nullptr ? m_setup.positions : m_ownPositions.get();
}

AccountRecords::~AccountRecords() = default;

void AccountRecords::onFunds(const CThostFtdcTradingAccountField& funds) {
  std::lock_guard lock(m_mutex);
  if (isUsdFunds(funds)) {
    m_usd = UsdFundBlock::from(funds);
    return;
  }
  m_funds = funds;
  m_fundRecord = FundRecord::from(funds, m_setup.riskFormula);
  if (m_fundRecord->tradingDay != 0) m_setup.tradingDay = m_fundRecord->tradingDay;
}

void AccountRecords::onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) {
  std::vector<CThostFtdcInvestorPositionField> answer;
  int tradingDay = 0;
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    if (position != nullptr) m_incoming.push_back(*position);
    if (!isLast) return;
    // Only a whole answer replaces the account's positions: a reader never sees half of one.
    m_positionAnswer.swap(m_incoming);
    m_incoming.clear();
    answer = m_positionAnswer;
    tradingDay = m_setup.tradingDay;
    first = !m_firstPositionsMerged;
    m_firstPositionsMerged = true;
  }
  const PositionBook::AnswerOutcome outcome = m_positions->applyAnswer(m_setup.serial, answer, tradingDay);
  if (m_setup.notice) {
    for (const std::string& text : outcome.notices) m_setup.notice(text);
  }
  if (first && m_setup.queueMarginRate) {
    for (const std::string& instrument : outcome.withoutMarginRate) m_setup.queueMarginRate(instrument);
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

void AccountRecords::onMarginRate(const CThostFtdcInstrumentMarginRateField& rate) {
  m_positions->setMarginRate(m_setup.serial, rate);
}

// Orders and fills go to the shared book under the account's serial; the book takes its own
// locks and calls nothing of ours.
BookAccount AccountRecords::bookAccount() const {
  std::lock_guard lock(m_mutex);
  return BookAccount{m_setup.serial, m_setup.slot};
}

void AccountRecords::onOrderAnswer(const CThostFtdcOrderField* order, bool) {
  if (order != nullptr && m_setup.orders != nullptr) m_setup.orders->onOrderReturn(bookAccount(), *order, true);
}

void AccountRecords::onTradeAnswer(const CThostFtdcTradeField* trade, bool) {
  if (trade != nullptr && m_setup.orders != nullptr) m_setup.orders->onTradeReturn(bookAccount(), *trade, true);
}

void AccountRecords::onOrderReturn(const CThostFtdcOrderField& order) {
  if (m_setup.orders != nullptr) m_setup.orders->onOrderReturn(bookAccount(), order, false);
}

void AccountRecords::onTradeReturn(const CThostFtdcTradeField& trade) {
  if (m_setup.orders != nullptr) m_setup.orders->onTradeReturn(bookAccount(), trade, false);
}

void AccountRecords::onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) {
  if (m_setup.orders == nullptr) return;
  int frontId = 0, sessionId = 0;
  {
    std::lock_guard lock(m_mutex);
    frontId = m_frontId;
    sessionId = m_sessionId;
  }
  m_setup.orders->onInsertFailed(bookAccount(), order, frontId, sessionId, info);
}

void AccountRecords::onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) {
  if (m_setup.orders != nullptr) m_setup.orders->onInstrumentStatus(status);
}

bool AccountRecords::applyFill(const std::string& instrument, uint8_t orderFlags, int32_t lots, double price) {
  int tradingDay = 0;
  {
    std::lock_guard lock(m_mutex);
    tradingDay = m_setup.tradingDay;
  }
  return m_positions->applyFill(m_setup.serial, instrument, orderFlags, lots, price, tradingDay);
}

bool AccountRecords::applyFill(const TradeRecord& fill) {
  return applyFill(std::string(fill.instrument()), fill.flags, fill.lots, fill.price);
}

void AccountRecords::setRiskFormula(int formula) {
  std::lock_guard lock(m_mutex);
  m_setup.riskFormula = formula;
  if (m_fundRecord) m_fundRecord->setRiskFormula(formula);
}

void AccountRecords::setTradingDay(int yyyymmdd) {
  std::lock_guard lock(m_mutex);
  m_setup.tradingDay = yyyymmdd;
}

void AccountRecords::setSession(int frontId, int sessionId) {
  std::lock_guard lock(m_mutex);
  m_frontId = frontId;
  m_sessionId = sessionId;
}

void AccountRecords::setSlot(uint16_t slot) {
  std::lock_guard lock(m_mutex);
  m_setup.slot = slot;
}

void AccountRecords::newSession() {
  std::lock_guard lock(m_mutex);
  m_firstPositionsMerged = false;
  m_incoming.clear();
}

std::optional<FundRecord> AccountRecords::fundRecord() const {
  std::lock_guard lock(m_mutex);
  return m_fundRecord;
}

std::optional<UsdFundBlock> AccountRecords::usdBlock() const {
  std::lock_guard lock(m_mutex);
  return m_usd;
}

std::vector<PositionRecord> AccountRecords::positionRecords() const { return m_positions->records(m_setup.serial); }

ClosableLots AccountRecords::closable(const std::string& instrument, uint8_t hedge) const {
  return m_positions->closable(m_setup.serial, instrument, hedge);
}

std::optional<MarginRate> AccountRecords::marginRate(const std::string& instrument) const {
  return m_positions->marginRate(m_setup.serial, instrument);
}

std::optional<CThostFtdcTradingAccountField> AccountRecords::funds() const {
  std::lock_guard lock(m_mutex);
  return m_funds;
}

std::vector<CThostFtdcInvestorPositionField> AccountRecords::positions() const {
  std::lock_guard lock(m_mutex);
  return m_positionAnswer;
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
