#include "trade/order_book.h"

namespace qz {

std::string orderEventText(std::string_view, const OrderRecord&, int, std::string_view) { return {}; }

OrderBook::OrderBook(Setup setup) : m_setup(std::move(setup)) {}

void OrderBook::setLocalNumberBase(int taIndex) { m_localNumber = static_cast<uint32_t>(taIndex + 1000); }
int OrderBook::localNumber() const { return static_cast<int>(m_localNumber.load() & 0xFFFF); }
OrderId OrderBook::add(const OrderRecord&) { return 0; }
bool OrderBook::send(OrderId) { return false; }
OrderBook::CancelResult OrderBook::cancel(OrderId, bool, CancelQuestions*, bool, const std::string&) {
  return CancelResult::NotSent;
}
void OrderBook::onOrderReturn(const BookAccount&, const CThostFtdcOrderField&, bool) {}
void OrderBook::onTradeReturn(const BookAccount&, const CThostFtdcTradeField&, bool) {}
void OrderBook::onInsertFailed(const BookAccount&, const CThostFtdcInputOrderField&, int, int,
                               const CThostFtdcRspInfoField*) {}
bool OrderBook::onExchangeStatus(const ExchangeStatusTable::Change&) { return false; }
bool OrderBook::onInstrumentStatus(const CThostFtdcInstrumentStatusField&) { return false; }
int OrderBook::releaseWaiting(int) { return 0; }
void OrderBook::watch() {}
std::vector<BookOrder> OrderBook::orders() const { return {}; }
std::vector<BookFill> OrderBook::fills() const { return {}; }
std::optional<BookOrder> OrderBook::order(OrderId) const { return std::nullopt; }
size_t OrderBook::orderCount() const { return 0; }
size_t OrderBook::fillCount() const { return 0; }
void OrderBook::setDayFolder(const std::filesystem::path&, int) {}
bool OrderBook::loadDayFiles() { return false; }
bool OrderBook::flushDayFiles() { return false; }
bool OrderBook::saveDayFiles() { return false; }

}  // namespace qz
