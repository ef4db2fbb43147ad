#pragma once
// The quote server's listening socket. It accepts connections on the server's I/O thread, logs
// each one and hands the socket to a session made by the factory it was given, so the protocol
// can replace the placeholder session without changing the listener. It remembers its sessions
// (weakly) to close them all when the server stops.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_session.h"

namespace qz {

class DiagLog;

// "127.0.0.1:7709", or "[::1]:7709" for IPv6 so the port stays unambiguous.
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);

class QuoteListener {
 public:
  // Makes the session for an accepted socket; `peer` is endpointText() of the remote end.
  using SessionFactory =
      std::function<std::shared_ptr<SimSession>(asio::ip::tcp::socket socket, const std::string& peer)>;

  // `io` and `log` must outlive the listener. `label` names what it listens for in its log lines
  // and errors ("control" gives "control connection from ..."); empty for the quote port.
  QuoteListener(asio::io_context& io, DiagLog& log, SessionFactory factory, std::string label = {});
  QuoteListener(const QuoteListener&) = delete;
  QuoteListener& operator=(const QuoteListener&) = delete;

  // Opens, binds and listens; call before the I/O thread runs. On failure returns false and sets
  // `error` to one line such as "cannot listen on 127.0.0.1:7709: Address already in use".
  bool open(const asio::ip::tcp::endpoint& endpoint, std::string& error);
  // The bound endpoint, with the real port when 0 was asked for.
  asio::ip::tcp::endpoint localEndpoint() const;
  // Begins accepting; on the I/O thread or before it runs.
  void start();
  // Stops accepting and closes every open session; on the I/O thread.
  void close();

 private:
  void acceptNext();
  void retryLater();

  DiagLog& m_log;
  SessionFactory m_factory;
  std::string m_label;
  asio::ip::tcp::acceptor m_acceptor;
  asio::ip::tcp::endpoint m_localEndpoint;
  asio::steady_timer m_retryTimer;
  std::vector<std::weak_ptr<SimSession>> m_sessions;
  bool m_closed = false;
};

}  // namespace qz
