#pragma once
// The market's heartbeat: a timer on the server's I/O thread that moves the simulated market
// one step every interval at the simulated clock's time and hands each step to the hub, which
// pushes it to the clients. With a live or replay clock the market moves only while its
// exchanges trade; with the always-open clock it always moves.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <chrono>
#include <functional>

namespace qz {

class QuoteHub;
struct MarketStep;
class SimClock;
class SimulatedMarket;

class QuoteFeed {
 public:
  // Four steps a second: several updates a second for an active instrument.
  static constexpr std::chrono::milliseconds kDefaultInterval{250};

  // All references must outlive the feed.
  QuoteFeed(asio::io_context& io, const SimClock& clock, SimulatedMarket& market, QuoteHub& hub,
            std::chrono::milliseconds interval = kDefaultInterval);

  // Also told of each step, after the hub (the broker front matches its orders there). Set before
  // start().
  void setStepListener(std::function<void(const MarketStep&)> listener) { m_stepListener = std::move(listener); }

  // Arms the timer; call before the I/O thread runs or on it.
  void start();
  // Cancels the timer, on the I/O thread; afterwards no step runs.
  void stop();

 private:
  void schedule();
  void tick();

  asio::steady_timer m_timer;
  const SimClock& m_clock;
  SimulatedMarket& m_market;
  QuoteHub& m_hub;
  std::function<void(const MarketStep&)> m_stepListener;
  std::chrono::milliseconds m_interval;
  std::chrono::steady_clock::time_point m_next;
  bool m_running = false;
};

}  // namespace qz
