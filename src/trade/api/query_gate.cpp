#include "trade/api/query_gate.h"

namespace qz {

int QueryGate::tryStart(Clock::time_point now) {
  if (m_waiting && now - m_lastSent < m_answerTimeout) return -2;
  if (m_sentAny && now - m_lastSent < m_interval) return -3;
  m_waiting = true;
  m_sentAny = true;
  m_lastSent = now;
  return 0;
}

}  // namespace qz
