/*
 * Connects the control port to a QuoteListener. Each accepted socket becomes a ControlConnection
 * that gets its own copy of the handler and shares the one log. open() binds only the IPv4
 * loopback address, whatever port it is given.
 */
#include "sim/control_port.h"

#include <algorithm>
#include <chrono>

#include "platform/diag_log.h"
#include "sim/quote_listener.h"

namespace qz {

ControlPort::ControlPort(asio::io_context& io, DiagLog& log, ControlHandler handler)
    : m_listener(
          io, log,
          [&log, handler = std::move(handler)](asio::ip::tcp::socket socket, const std::string& peer) {
            return std::make_shared<ControlConnection>(std::move(socket), peer, handler, log);
          },
          "control") {}

bool ControlPort::open(uint16_t port, std::string& error) {
  return m_listener.open(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
}

void ControlPort::start() { m_listener.start(); }

void ControlPort::close() { m_listener.close(); }

}  // namespace qz
