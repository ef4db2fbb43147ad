#pragma once
// A quote server's speed-test port for the tests: a UDP socket on 127.0.0.1 that answers probes
// with a capacity and a load on its own thread, and counts the probes it got. The quote server it
// stands for listens (notionally) on port() - 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "quote/transport/speed_probe.h"

namespace qz::test {

class UdpResponder {
 public:
  UdpResponder(uint32_t capacity, uint32_t load) : m_capacity(capacity), m_load(load) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~UdpResponder() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  int port() const { return m_port; }
  // The quote port whose port + 1 this is.
  int quotePort() const { return m_port - 1; }
  int probes() const { return m_probes.load(); }
  // Answers from now on are withheld (the probes are still counted).
  void setSilent(bool silent) { m_silent = silent; }

 private:
  void run() {
    char buffer[256];
    while (!m_stop) {
      pollfd fd{m_fd, POLLIN, 0};
      if (::poll(&fd, 1, 10) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      const auto probe = decodeProbe(std::string_view(buffer, static_cast<size_t>(n)));
      if (!probe) continue;
      ++m_probes;
      if (m_silent) continue;
      const std::string reply = encodeProbeReply(SpeedProbeReply{*probe, m_capacity, m_load});
      ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }

  uint32_t m_capacity;
  uint32_t m_load;
  int m_fd = -1;
  int m_port = 0;
  std::atomic<int> m_probes{0};
  std::atomic<bool> m_silent{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace qz::test
