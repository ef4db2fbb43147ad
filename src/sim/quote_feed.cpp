/*
 * Moves the simulated market on a repeating timer: start() sets the first absolute deadline,
 * schedule() waits for it, and each expiry runs tick() and then re-arms. Because m_next is
 * absolute, the time a tick itself takes does not stretch the interval.
 */
#include "sim/quote_feed.h"

#include "sim/quote_hub.h"
#include "sim/sim_clock.h"
#include "sim/simulated_market.h"

namespace qz {

QuoteFeed::QuoteFeed(asio::io_context& io, const SimClock& clock, SimulatedMarket& market, QuoteHub& hub,
                     std::chrono::milliseconds interval)
    : m_timer(io), m_clock(clock), m_market(market), m_hub(hub), m_interval(interval) {}

void QuoteFeed::start() {
  m_running = true;
  m_next = std::chrono::steady_clock::now() + m_interval;
  schedule();
}

void QuoteFeed::stop() {
  m_running = false;
  m_timer.cancel();
}

void QuoteFeed::schedule() {
  m_timer.expires_at(m_next);
  m_timer.async_wait([this](const asio::error_code& error) {
    // A cancel from stop() arrives as an error; the m_running check also catches a wait that had
    // already completed when stop() ran.
    if (error || !m_running) return;
    tick();
    // Steps keep their rhythm; after a stall the next one comes at once rather than in a burst.
    m_next += m_interval;
    const auto now = std::chrono::steady_clock::now();
    if (m_next < now) m_next = now;
    schedule();
  });
}

void QuoteFeed::tick() {
  // The step goes to the hub first, then the news, then the listener, so the listener sees a step
  // its clients have already been pushed.
  const MarketStep step = m_market.advance(m_clock.unixSeconds(), m_clock.mode() == SimClockMode::AlwaysOpen);
  m_hub.publish(step);
  m_hub.publishNews(m_clock.unixSeconds());
  if (m_stepListener) m_stepListener(step);
}

}  // namespace qz
