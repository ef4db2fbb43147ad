/*
 * Runs the quote simulator, with an optional broker front, on a single asio I/O thread. The
 * constructor wires the clock, market, hub, feed, listener, control port and speed-test probes,
 * and the broker when a trade port is set. start() opens the sockets in order, closes what it
 * opened if a later one fails, logs the setup, starts every component and then runs the I/O loop
 * on its own thread. Control lines are dispatched on that thread to the broker, market, hub or
 * quit handler. stop() posts the closing to the loop and joins it.
 */
#include "sim/sim_server.h"

#include <algorithm>
#include <exception>

#include "platform/diag_log.h"
#include "sim/broker/broker_front.h"
#include "sim/control_command.h"
#include "sim/quote_server_session.h"

namespace qz {

// Members initialise in declaration order, so m_clock must be declared before m_market, which
// reads its time. m_hub is given the copied m_options, not the caller's options.
SimServer::SimServer(const SimOptions& options, const Clock& realClock, DiagLog& log)
    : m_options(options),
      m_log(log),
      m_clock(realClock, options.clock),
      m_io(1),  // one I/O thread: lets asio drop the locking it would need for several
      // The market of the simulated trade date; its tables keep their data time until the date changes.
      m_market(options.seed, m_clock.unixSeconds()),
      m_hub(m_options, m_market, log),
      m_feed(m_io, m_clock, m_market, m_hub),
      m_listener(m_io, log,
                 [this](asio::ip::tcp::socket socket, const std::string& peer) {
                   // Each accepted socket gets its own session, and all sessions share the hub.
                   return std::make_shared<QuoteServerSession>(std::move(socket), peer, m_hub);
                 }),
      m_control(m_io, log, [this](const std::string& line, const std::string& from) {
        return onControl(line, from);
      }),
      m_probes(m_io, log, [this] {
        // The load is summed in 64 bits and clamped to UINT32_MAX, so a large configured load plus
        // logged-in clients cannot wrap.
        const uint64_t load = uint64_t{m_options.load} + m_hub.loggedInCount();
        return ProbeFigures{m_options.capacity, static_cast<uint32_t>(std::min<uint64_t>(load, UINT32_MAX))};
      }) {
  m_hub.startNews(m_clock.unixSeconds());
  if (m_options.tradePort) {
    m_broker = std::make_unique<BrokerFront>(m_io, m_options, m_market, m_clock, log);
    // Each market step the feed produces is passed to the broker, so its trading follows the
    // simulated prices.
    m_feed.setStepListener([this](const MarketStep& step) { m_broker->onMarketStep(step); });
  }
}

SimServer::~SimServer() { stop(); }

bool SimServer::start(std::string& error) {
  // The flag stays set after a failed start, so a server that failed to start cannot be started
  // again.
  if (m_started.exchange(true)) {
    error = "the server was already started";
    return false;
  }
  asio::error_code ec;
  // make_address accepts only numeric addresses, so a host name fails here before anything is
  // opened.
  const auto address = asio::ip::make_address(m_options.bindAddress, ec);
  if (ec) {
    error = "cannot listen on '" + m_options.bindAddress + "': not a numeric IP address";
    return false;
  }
  if (!m_listener.open(asio::ip::tcp::endpoint(address, m_options.port), error)) return false;
  if (m_options.controlPort) {
    if (!m_control.open(*m_options.controlPort, error)) {
      m_listener.close();  // the I/O thread does not run yet: nothing else touches it
      return false;
    }
    m_controlOpen = true;
  }
  // A failed broker open also undoes the quote listener and control port, leaving nothing open.
  if (m_broker && !m_broker->open(asio::ip::tcp::endpoint(address, *m_options.tradePort), error)) {
    m_listener.close();
    m_control.close();
    m_controlOpen = false;
    return false;
  }

  m_log.write(m_options.serverName + " " + std::string(simVersion()) + " on " +
              endpointText(m_listener.localEndpoint()) + ", seed " + std::to_string(m_options.seed) +
              ", clock " + std::string(simClockModeName(m_clock.mode())) + ", market time " +
              chinaTimeStamp(m_clock.unixSeconds()) +
              (m_options.configFile.empty() ? std::string() : ", config " + m_options.configFile.string()));
  if (!address.is_loopback()) {
    m_log.write("warning: " + address.to_string() + " is not a loopback address; other machines can connect");
  }
  if (m_options.users) {
    const size_t users = m_options.users->size();
    m_log.write(std::to_string(users) + (users == 1 ? " user" : " users") +
                " in [Users]; other logins are refused");
  } else {
    m_log.write("no [Users] section: every login is accepted (open demo server)");
  }
  const QuoteSwitches& switches = m_options.switches;
  if (switches.refuseLogins) {
    m_log.write("fault switch: every login is refused with \"" + switches.refuseText + "\"");
  }
  if (switches.withholdStartup) m_log.write("fault switch: start-up requests are withheld");
  if (switches.minimumVersion != kSimClientVersion || switches.blockingVersion != kSimClientVersion) {
    m_log.write("logins are announced versions " + std::to_string(switches.minimumVersion) + "/" +
                std::to_string(switches.blockingVersion));
  }
  if (m_controlOpen) m_log.write("control port on " + endpointText(m_control.localEndpoint()));

  // The probes use the listener's actual endpoint, so port 0 still yields the port beside the
  // chosen one.
  m_probes.openBeside(m_listener.localEndpoint());
  m_listener.start();
  m_probes.start();
  if (m_controlOpen) m_control.start();
  if (m_broker) m_broker->start();
  m_feed.start();
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return true;
}

std::optional<asio::ip::tcp::endpoint> SimServer::tradeEndpoint() const {
  if (!m_broker) return std::nullopt;
  return m_broker->localEndpoint();
}

std::optional<asio::ip::tcp::endpoint> SimServer::controlEndpoint() const {
  if (!m_controlOpen) return std::nullopt;
  return m_control.localEndpoint();
}

ControlReply SimServer::onControl(const std::string& line, const std::string& from) {
  const ControlParse parsed = parseControlCommand(line);
  // Dispatch order: parse errors first, then broker verbs (only when a broker exists), price,
  // other hub commands, and quit last.
  if (!parsed.error.empty()) return {"error: " + parsed.error, {}};
  if (m_broker && isBrokerVerb(parsed.command.verb)) return {m_broker->execute(parsed.command, from), {}};
  if (parsed.command.verb == ControlVerb::Price) {
    // On the I/O thread, between steps of the market: the next step trades at the price.
    const std::string error = m_market.orderPrice(parsed.command.text, parsed.command.price);
    if (!error.empty()) return {"error: " + error, {}};
    // The logged price is the last space-separated word of the line as typed.
    m_log.write("control " + from + ": price " + parsed.command.text + " " + line.substr(line.rfind(' ') + 1));
    return {"ok", {}};
  }
  if (parsed.command.verb != ControlVerb::Quit) return {m_hub.execute(parsed.command, from), {}};
  if (!m_quitHandler) return {"error: quit is not available here", {}};
  m_log.write("control " + from + ": quit");
  // The quit handler is returned in the reply, not called here.
  return {"ok", m_quitHandler};
}

void SimServer::run() {
  try {
    m_io.run();
  } catch (const std::exception& e) {
    // Handlers do not throw by design; should one do so, the server ends instead of the process.
    m_log.error(std::string("qzsim I/O thread stopped: ") + e.what());
  }
}

void SimServer::stop() {
  // The mutex serialises concurrent stops. The joinable check makes stop before start, or a second
  // stop, do nothing.
  std::lock_guard<std::mutex> lock(m_stopMutex);
  if (!m_thread.joinable()) return;
  // The closing is posted so it runs on the I/O thread, where the components are used.
  asio::post(m_io, [this] {
    m_feed.stop();
    m_listener.close();
    m_control.close();
    m_probes.close();
    if (m_broker) m_broker->close();
  });
  // With the acceptor and every session closed the loop runs out of work and returns.
  m_thread.join();
  // This is cleared only after the join, once the loop has returned.
  m_running = false;
  m_log.write("server stopped");
}

}  // namespace qz
