#pragma once
// A session that keeps a connection open, reads and discards whatever the peer sends, and logs
// when the connection ends. It stands in until the quote protocol session exists.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <memory>
#include <string>

#include "sim/sim_session.h"

namespace qz {

class DiagLog;

class DiscardSession final : public SimSession, public std::enable_shared_from_this<DiscardSession> {
 public:
  // `peer` is the printable remote endpoint; `log` must outlive the session.
  DiscardSession(asio::ip::tcp::socket socket, std::string peer, DiagLog& log);

  void start() override;
  void close() override;

 private:
  void readMore();
  void finish(const asio::error_code& error);

  asio::ip::tcp::socket m_socket;
  std::string m_peer;
  DiagLog& m_log;
  std::array<char, 4096> m_buffer{};
  bool m_closing = false;   // the server asked us to close
  bool m_finished = false;  // the end was logged and the socket closed
};

}  // namespace qz
