#pragma once
// The simulator's control port: line commands that flip the fault switches and act on every
// client while the server runs (see README.md). It listens on 127.0.0.1 only, whatever address
// the quote server binds, so no other machine can reach it; on the server's I/O thread.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <memory>
#include <string>
#include <vector>

#include "sim/control_connection.h"
#include "sim/quote_listener.h"

namespace qz {

class DiagLog;

class ControlPort {
 public:
  // `io` and `log` must outlive the port.
  ControlPort(asio::io_context& io, DiagLog& log, ControlHandler handler);
  ControlPort(const ControlPort&) = delete;
  ControlPort& operator=(const ControlPort&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port) and listens; before the I/O thread runs. On failure
  // returns false with a one-line `error`.
  bool open(uint16_t port, std::string& error);
  asio::ip::tcp::endpoint localEndpoint() const { return m_listener.localEndpoint(); }
  void start();
  // Stops accepting and closes every control connection; on the I/O thread.
  void close();

 private:
  QuoteListener m_listener;
};

}  // namespace qz
