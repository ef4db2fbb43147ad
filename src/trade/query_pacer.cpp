#include "trade/query_pacer.h"

namespace qz {

namespace {

uint32_t bitOf(TradeQuery query) { return 1u << static_cast<unsigned>(query); }

}  // namespace

bool QueryPacer::allowed(TradeQuery query) const {
  if (query == TradeQuery::Settlement) return true;
  if (query <= TradeQuery::Positions) return m_settlementConfirmed;
  return m_settlementConfirmed && m_firstPositions;
}

bool QueryPacer::tryDirect(TradeQuery query, int64_t now) {
  std::lock_guard lock(m_mutex);
  if (m_waitingSince == 0 && now - m_lastSent > 1) {
    // Reserve the slot before the lock is let go, so a tick or another sender on the other thread
    // cannot send at the same moment.
    m_lastSent = now;
    m_waitingSince = now;
    return true;
  }
  m_pending |= bitOf(query);
  return false;
}

std::optional<QueryPacer::Pick> QueryPacer::tick(int64_t now) {
  std::lock_guard lock(m_mutex);
  if (m_waitingSince != 0 && now - m_waitingSince >= kAnswerTimeoutSeconds) {
    // The broker lost it: forget it so the queries behind it can go, from the next tick.
    m_waitingSince = 0;
    return std::nullopt;
  }
  if (m_waitingSince != 0 || now - m_lastSent < kTickSpacingSeconds) return std::nullopt;
  for (unsigned i = 0; i < static_cast<unsigned>(TradeQuery::Count); ++i) {
    const auto query = static_cast<TradeQuery>(i);
    if ((m_pending & bitOf(query)) == 0 || !allowed(query)) continue;
    Pick pick{query, {}};
    if (query == TradeQuery::MarginRate) {
      std::lock_guard marginLock(m_marginMutex);
      if (m_marginQueue.empty()) {
        m_pending &= ~bitOf(query);
        continue;
      }
      pick.instrument = std::move(m_marginQueue.front());
      m_marginQueue.pop_front();
      // The bit stays while instruments are left, so the next tick asks for the next one.
      if (m_marginQueue.empty()) m_pending &= ~bitOf(query);
    } else {
      m_pending &= ~bitOf(query);
    }
    m_lastSent = now;
    m_waitingSince = now;
    return pick;
  }
  return std::nullopt;
}

void QueryPacer::sent(const Pick& pick, int result, int64_t now) {
  std::lock_guard lock(m_mutex);
  if (result == 0) {
    m_waitingSince = now;
    return;
  }
  m_waitingSince = 0;
  if (result == -2 || result == -3) {
    // The library is busy: no waiting on any thread, the next tick tries again.
    m_pending |= bitOf(pick.query);
    if (pick.query == TradeQuery::MarginRate) {
      std::lock_guard marginLock(m_marginMutex);
      m_marginQueue.push_front(pick.instrument);
    }
  }
}

void QueryPacer::answered() {
  std::lock_guard lock(m_mutex);
  m_waitingSince = 0;
}

void QueryPacer::setPending(TradeQuery query) {
  std::lock_guard lock(m_mutex);
  m_pending |= bitOf(query);
}

bool QueryPacer::pending(TradeQuery query) const {
  std::lock_guard lock(m_mutex);
  return (m_pending & bitOf(query)) != 0;
}

uint32_t QueryPacer::pendingSet() const {
  std::lock_guard lock(m_mutex);
  return m_pending;
}

void QueryPacer::setSettlementConfirmed(bool confirmed) {
  std::lock_guard lock(m_mutex);
  m_settlementConfirmed = confirmed;
}

void QueryPacer::setFirstPositionsAnswered(bool answered) {
  std::lock_guard lock(m_mutex);
  m_firstPositions = answered;
}

void QueryPacer::queueMarginRate(const std::string& instrument) {
  {
    std::lock_guard marginLock(m_marginMutex);
    m_marginQueue.push_back(instrument);
  }
  setPending(TradeQuery::MarginRate);
}

size_t QueryPacer::marginQueueSize() const {
  std::lock_guard marginLock(m_marginMutex);
  return m_marginQueue.size();
}

bool QueryPacer::waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waitingSince != 0;
}

int64_t QueryPacer::waitingSince() const {
  std::lock_guard lock(m_mutex);
  return m_waitingSince;
}

int64_t QueryPacer::lastSent() const {
  std::lock_guard lock(m_mutex);
  return m_lastSent;
}

}  // namespace qz
