/*
 * Owns a listening socket. open() runs the open, bind and listen steps and closes the acceptor on
 * the first failure. start() begins a chain in which each accepted socket goes to the factory and
 * the next accept is posted. close() ends the chain and closes every session still alive. Accept
 * errors other than cancellation are retried after a pause, not at once.
 */
#include "sim/quote_listener.h"

#include <algorithm>
#include <chrono>

#include "platform/diag_log.h"

namespace qz {

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "[" + s + "]".
  std::string text;
  if (address.is_v6()) text += '[';
  text += address.to_string();
  if (address.is_v6()) text += ']';
  text += ':';
  text += std::to_string(endpoint.port());
  return text;
}

QuoteListener::QuoteListener(asio::io_context& io, DiagLog& log, SessionFactory factory, std::string label)
    : m_log(log), m_factory(std::move(factory)), m_label(label.empty() ? std::string() : label + " "),
      m_acceptor(io), m_retryTimer(io) {}

bool QuoteListener::open(const asio::ip::tcp::endpoint& endpoint, std::string& error) {
  asio::error_code ec;
  // Each step runs only if the ones before it succeeded, so ec ends up holding the first failure.
  m_acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while old connections linger in TIME_WAIT; a port that another
  // socket listens on is still refused.
  if (!ec) m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) m_acceptor.bind(endpoint, ec);
  if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) m_localEndpoint = m_acceptor.local_endpoint(ec);
  if (ec) {
    // For example, the label "control" gives "cannot listen for control on ...", and an empty
    // label gives "cannot listen on ...".
    error = "cannot listen " + (m_label.empty() ? std::string() : "for " + m_label) + "on " + endpointText(endpoint) + ": " + ec.message();
    asio::error_code ignored;
    m_acceptor.close(ignored);
    return false;
  }
  return true;
}

asio::ip::tcp::endpoint QuoteListener::localEndpoint() const { return m_localEndpoint; }

void QuoteListener::start() { acceptNext(); }

void QuoteListener::acceptNext() {
  if (m_closed) return;
  m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    // operation_aborted comes from close(); after it nothing more is accepted.
    if (m_closed || error == asio::error::operation_aborted) return;
    if (error) {
      // Running out of descriptors must not spin the thread: wait a little and try again.
      m_log.write(m_label + "accept failed: " + error.message());
      retryLater();
      return;
    }
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? std::string("unknown peer") : endpointText(remote);
    m_log.write(m_label + "connection from " + peer);
    // When the factory returns null the session is neither recorded nor started, but accepting
    // goes on.
    if (auto session = m_factory(std::move(socket), peer)) {
      // Expired entries are pruned here so the list does not keep every past connection.
      std::erase_if(m_sessions, [](const std::weak_ptr<SimSession>& s) { return s.expired(); });
      m_sessions.push_back(session);
      session->start();
    }
    acceptNext();
  });
}

void QuoteListener::retryLater() {
  // The 100 ms pause keeps repeated accept failures from occupying the I/O thread.
  m_retryTimer.expires_after(std::chrono::milliseconds(100));
  m_retryTimer.async_wait([this](const asio::error_code& error) {
    // A cancel from close() arrives as an error and ends the retry.
    if (!error) acceptNext();
  });
}

void QuoteListener::close() {
  if (m_closed) return;
  m_closed = true;
  asio::error_code ignored;
  m_acceptor.close(ignored);
  m_retryTimer.cancel();
  for (const auto& weak : m_sessions) {
    // Each weak entry is locked; sessions already gone are skipped.
    if (auto session = weak.lock()) session->close();
  }
  m_sessions.clear();
}

}  // namespace qz
