#pragma once
// The broker serves one query at a time and at most one a second; the trader API refuses a query
// that would break either rule instead of queueing it, so the caller decides when to try again:
// -2 while a query waits for its last answer, -3 within the interval after the last query sent.
// Not thread-safe: the trader API guards it with its own lock.
#include <chrono>
#include <cstdint>

namespace qz {

class QueryGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `answerTimeout`: a query whose answer has not ended after this long is forgotten, so a broker
  // that lost it cannot block every later query.
  QueryGate(Clock::duration interval, Clock::duration answerTimeout)
      : m_interval(interval), m_answerTimeout(answerTimeout) {}

  // 0 and the query counts as sent at `now`; -2 or -3 and nothing changes.
  int tryStart(Clock::time_point now);
  // The last record of a query's answer arrived.
  void finish() { m_waiting = false; }
  // The connection ended: nothing is waiting any more (the time of the last query still counts).
  void reset() { m_waiting = false; }

  bool waiting() const { return m_waiting; }

 private:
  Clock::duration m_interval;
  Clock::duration m_answerTimeout;
  bool m_waiting = false;
  bool m_sentAny = false;
  Clock::time_point m_lastSent{};
};

}  // namespace qz
