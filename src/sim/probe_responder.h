#pragma once
// The quote server's answer to the terminal's speed test: a UDP socket on the TCP port + 1 that
// answers every well-formed 64-byte probe with the server's capacity and current load
// (docs/protocol.md "Speed test"). It runs on the server's I/O thread like everything networked.
// Malformed datagrams get no answer, and a reply is never larger than its probe, so the port
// cannot be used to amplify traffic towards a third party.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qz {

class DiagLog;

struct ProbeFigures {
  uint32_t capacity = 0;  // 0 = unlimited
  uint32_t load = 0;
};

class ProbeResponder {
 public:
  // `figures` is asked on the I/O thread for every answer. `io` and `log` must outlive this.
  ProbeResponder(asio::io_context& io, DiagLog& log, std::function<ProbeFigures()> figures);
  ProbeResponder(const ProbeResponder&) = delete;
  ProbeResponder& operator=(const ProbeResponder&) = delete;

  // Binds UDP beside the quote port: same address, port + 1. Before the I/O thread runs. A
  // failure (port 65535 has no port + 1, the port is taken) is logged as a warning and returns
  // false: the quote server works without it, terminals just get no speed-test answers.
  bool openBeside(const asio::ip::tcp::endpoint& quoteEndpoint);
  bool isOpen() const { return m_socket.is_open(); }
  asio::ip::udp::endpoint localEndpoint() const;
  // Begins answering; on the I/O thread or before it runs. Nothing when not open.
  void start();
  // On the I/O thread.
  void close();

 private:
  void receiveNext();

  DiagLog& m_log;
  std::function<ProbeFigures()> m_figures;
  asio::ip::udp::socket m_socket;
  asio::ip::udp::endpoint m_from;
  std::array<char, 256> m_buffer{};
};

}  // namespace qz
