#include "sim/sim_server.h"

#include <exception>

#include "platform/diag_log.h"
#include "sim/discard_session.h"

namespace qz {

SimServer::SimServer(const SimOptions& options, const Clock& realClock, DiagLog& log)
    : m_options(options),
      m_log(log),
      m_clock(realClock, options.clock),
      m_io(1),  // one I/O thread: lets asio drop the locking it would need for several
      m_listener(m_io, log, [&log](asio::ip::tcp::socket socket, const std::string& peer) {
        return std::make_shared<DiscardSession>(std::move(socket), peer, log);
      }) {}

SimServer::~SimServer() { stop(); }

bool SimServer::start(std::string& error) {
  if (m_started.exchange(true)) {
    error = "the server was already started";
    return false;
  }
  asio::error_code ec;
  const auto address = asio::ip::make_address(m_options.bindAddress, ec);
  if (ec) {
    error = "cannot listen on '" + m_options.bindAddress + "': not a numeric IP address";
    return false;
  }
  if (!m_listener.open(asio::ip::tcp::endpoint(address, m_options.port), error)) return false;

  m_log.write(m_options.serverName + " " + std::string(simVersion()) + " on " +
              endpointText(m_listener.localEndpoint()) + ", seed " + std::to_string(m_options.seed) +
              ", clock " + std::string(simClockModeName(m_clock.mode())) + ", market time " +
              chinaTimeStamp(m_clock.unixSeconds()) +
              (m_options.configFile.empty() ? std::string() : ", config " + m_options.configFile.string()));
  if (!address.is_loopback()) {
    m_log.write("warning: " + address.to_string() + " is not a loopback address; other machines can connect");
  }

  m_listener.start();
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return true;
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
  std::lock_guard<std::mutex> lock(m_stopMutex);
  if (!m_thread.joinable()) return;
  asio::post(m_io, [this] { m_listener.close(); });
  // With the acceptor and every session closed the loop runs out of work and returns.
  m_thread.join();
  m_running = false;
  m_log.write("server stopped");
}

}  // namespace qz
