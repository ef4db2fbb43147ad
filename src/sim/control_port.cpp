#include "sim/control_port.h"

#include <algorithm>
#include <chrono>

#include "platform/diag_log.h"
#include "sim/quote_listener.h"

namespace qz {

ControlPort::ControlPort(asio::io_context& io, DiagLog& log, ControlHandler handler)
    : m_log(log), m_handler(std::move(handler)), m_acceptor(io), m_retryTimer(io) {}

bool ControlPort::open(uint16_t port, std::string& error) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  asio::error_code ec;
  m_acceptor.open(endpoint.protocol(), ec);
  if (!ec) m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) m_acceptor.bind(endpoint, ec);
  if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) m_localEndpoint = m_acceptor.local_endpoint(ec);
  if (ec) {
    error = "cannot open the control port " + endpointText(endpoint) + ": " + ec.message();
    asio::error_code ignored;
    m_acceptor.close(ignored);
    return false;
  }
  return true;
}

void ControlPort::start() { acceptNext(); }

void ControlPort::acceptNext() {
  if (m_closed) return;
  m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (m_closed || error == asio::error::operation_aborted) return;
    if (error) {
      // Running out of descriptors must not spin the thread: wait a little and try again.
      m_log.write("control accept failed: " + error.message());
      m_retryTimer.expires_after(std::chrono::milliseconds(100));
      m_retryTimer.async_wait([this](const asio::error_code& waitError) {
        if (!waitError) acceptNext();
      });
      return;
    }
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? std::string("unknown peer") : endpointText(remote);
    m_log.write("control connection from " + peer);
    auto connection = std::make_shared<ControlConnection>(std::move(socket), peer, m_handler, m_log);
    std::erase_if(m_connections, [](const std::weak_ptr<ControlConnection>& c) {
      const auto alive = c.lock();
      return !alive || !alive->isOpen();
    });
    m_connections.push_back(connection);
    connection->start();
    acceptNext();
  });
}

void ControlPort::close() {
  if (m_closed) return;
  m_closed = true;
  asio::error_code ignored;
  m_acceptor.close(ignored);
  m_retryTimer.cancel();
  for (const auto& weak : m_connections) {
    if (auto connection = weak.lock()) connection->close();
  }
  m_connections.clear();
}

}  // namespace qz
