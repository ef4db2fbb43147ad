#pragma once
// One client of the control port: reads text lines, hands each to the server's handler and
// writes its one-line reply, in order. A line longer than kMaxControlLine ends the connection.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>

#include "sim/sim_session.h"

namespace qz {

class DiagLog;

inline constexpr size_t kMaxControlLine = 8192;

struct ControlReply {
  std::string line;                 // without the line end
  std::function<void()> afterReply;  // run once the reply is written (quit), may be empty
};

// Carries out one command line (without its line end); `from` names the control client.
using ControlHandler = std::function<ControlReply(const std::string& line, const std::string& from)>;

class ControlConnection : public SimSession, public std::enable_shared_from_this<ControlConnection> {
 public:
  // `log` must outlive the connection.
  ControlConnection(asio::ip::tcp::socket socket, std::string peer, ControlHandler handler, DiagLog& log);

  void start() override;
  void close() override;
  bool isOpen() const { return !m_closed; }

 private:
  void readLine();
  void reply(ControlReply reply, bool thenClose);
  void finish();

  asio::ip::tcp::socket m_socket;
  asio::streambuf m_input{kMaxControlLine};
  std::string m_peer;
  ControlHandler m_handler;
  DiagLog& m_log;
  std::string m_output;
  bool m_closed = false;
};

}  // namespace qz
