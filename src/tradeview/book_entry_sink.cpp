/*
 * Passes the order and fill records of a session on to the inner sink, or holds them until open().
 * Each held record is kept as a closure, and one mutex guards both the holding and the handing on.
 * open() replays the held closures in the order they came, then marks the sink open. After that,
 * pass() delivers at once, still under the lock, so a record arriving while open() runs waits
 * until every held one has gone through.
 */
#include "tradeview/book_entry_sink.h"

#include <optional>

namespace qz {

void BookEntrySink::open() {
  std::lock_guard lock(m_mutex);
  // A second call finds the sink open and m_held already cleared, so it does nothing.
  if (m_open) return;
  // The lock stays held during delivery, so an inner handler must not call back into this sink,
  // since std::mutex is not recursive.
  for (auto& deliver : m_held) deliver();
  m_held.clear();
  m_open = true;
}

bool BookEntrySink::isOpen() const {
  std::lock_guard lock(m_mutex);
  return m_open;
}

void BookEntrySink::pass(std::function<void()> deliver) {
  std::lock_guard lock(m_mutex);
  if (m_open) deliver();
  else m_held.push_back(std::move(deliver));
}

void BookEntrySink::onOrderAnswer(const CThostFtdcOrderField* order, bool isLast) {
  std::optional<CThostFtdcOrderField> copy;
  if (order) copy = *order;
  // A null order stays null (nullopt) in the closure, so the inner sink still sees the empty
  // answer with its isLast flag.
  pass([this, copy, isLast] { m_inner.onOrderAnswer(copy ? &*copy : nullptr, isLast); });
}

void BookEntrySink::onTradeAnswer(const CThostFtdcTradeField* trade, bool isLast) {
  std::optional<CThostFtdcTradeField> copy;
  if (trade) copy = *trade;
  pass([this, copy, isLast] { m_inner.onTradeAnswer(copy ? &*copy : nullptr, isLast); });
}

void BookEntrySink::onOrderReturn(const CThostFtdcOrderField& order) {
  pass([this, order] { m_inner.onOrderReturn(order); });
}

void BookEntrySink::onTradeReturn(const CThostFtdcTradeField& trade) {
  pass([this, trade] { m_inner.onTradeReturn(trade); });
}

void BookEntrySink::onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) {
  std::optional<CThostFtdcRspInfoField> copy;
  if (info) copy = *info;
  pass([this, order, copy] { m_inner.onInsertFailed(order, copy ? &*copy : nullptr); });
}

}  // namespace qz
