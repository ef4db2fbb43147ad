#pragma once
// The simulator's owner: its options, the simulated clock, the simulated market, one
// asio::io_context run by one I/O thread, the quote listener with what its sessions share, the
// feed that moves the market, and the control port. Everything networked happens on that
// thread, so the sessions and the market they read need no locks among themselves; start() and
// stop() are called from the owning thread.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "sim/control_port.h"
#include "sim/quote_feed.h"
#include "sim/probe_responder.h"
#include "sim/quote_hub.h"
#include "sim/quote_listener.h"
#include "sim/sim_clock.h"
#include "sim/sim_options.h"
#include "sim/simulated_market.h"

namespace qz {

class BrokerFront;
class DiagLog;

class SimServer {
 public:
  // `realClock` and `log` must outlive the server.
  SimServer(const SimOptions& options, const Clock& realClock, DiagLog& log);
  // Stops and joins the I/O thread if it still runs.
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Called on the I/O thread when a control client sends "quit" (after the reply is written);
  // without one, "quit" is refused. Set before start().
  void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

  // Binds the listening socket (and the control port when the options ask for one, and the
  // broker front with its journal when they name a trade port) on the calling thread, so a port
  // in use is reported here, then starts the I/O thread. Returns false
  // with a one-line `error` when it cannot listen or was already started.
  bool start(std::string& error);
  // Stops accepting, closes every connection and joins the I/O thread. Idempotent.
  void stop();
  bool running() const { return m_running.load(); }

  // The bound endpoint (the real port when 0 was asked for); valid after a successful start().
  asio::ip::tcp::endpoint localEndpoint() const { return m_listener.localEndpoint(); }
  // The broker front's endpoint; none without a trade port.
  std::optional<asio::ip::tcp::endpoint> tradeEndpoint() const;
  // The control port's endpoint (127.0.0.1 and the real port); none without a control port.
  std::optional<asio::ip::tcp::endpoint> controlEndpoint() const;
  const SimClock& clock() const { return m_clock; }
  // Read it from the owning thread only before start() or after stop().
  const SimulatedMarket& market() const { return m_market; }
  const SimOptions& options() const { return m_options; }

 private:
  void run();
  ControlReply onControl(const std::string& line, const std::string& from);

  SimOptions m_options;
  DiagLog& m_log;
  SimClock m_clock;
  asio::io_context m_io;  // declared before the listener: its sockets belong to it
  SimulatedMarket m_market;
  QuoteHub m_hub;
  QuoteFeed m_feed;
  QuoteListener m_listener;
  ControlPort m_control;
  ProbeResponder m_probes;  // speed-test answers on the quote port + 1
  std::unique_ptr<BrokerFront> m_broker;  // with a trade port only
  bool m_controlOpen = false;
  std::function<void()> m_quitHandler;
  std::thread m_thread;
  std::mutex m_stopMutex;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_running{false};
};

}  // namespace qz
