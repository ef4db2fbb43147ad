/*
 * Implements the datagram side of the speed test. setTarget resolves each server at port + 1.
 * sendProbe encodes a probe with tick, index and pass and sends it through a non-blocking socket
 * of the target's family, opened on first use. receiveFor drains both sockets until a deadline and
 * hands each datagram to handleDatagram. That accepts only in-range replies from the probed
 * endpoint, folds them into the owner's record under m_mutex and posts 1151. clearResults resets
 * records, targets and queued replies between tests. results() gives the UI thread a locked copy.
 */
#include "quote/transport/udp_test_speed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/diag_log.h"
#include "quote/transport/speed_probe.h"

namespace qz {

namespace {

// Passes are numbered from 1; the pass mask has a bit for each of the first 16.
constexpr uint16_t kMaxMaskedPass = 16;

// Compares only family, port and address. Copying into a zeroed sockaddr_storage first bounds the
// read by fromLength. Any family other than IPv4 or IPv6 never matches.
bool sameEndpoint(const sockaddr_storage& a, const void* fromRaw, socklen_t fromLength) {
  sockaddr_storage from{};
  std::memcpy(&from, fromRaw, std::min<size_t>(fromLength, sizeof from));
  if (a.ss_family != from.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(from);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(from);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

// A resolved probe destination. valid stays false until setTarget finds an IPv4 or IPv6 address;
// sendProbe and handleDatagram ignore the slot otherwise.
struct CUdpTestSpeed::Target {
  bool valid = false;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// One non-blocking datagram socket of one address family; closed with the object.
class CUdpTestSpeed::Socket {
 public:
  // A failed socket() leaves m_fd negative, which socketFor treats as no socket.
  explicit Socket(int family) : m_fd(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    if (m_fd >= 0 && family == AF_INET6) {
      const int on = 1;  // IPv4 goes through the IPv4 socket, so replies are matched by one family
      ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
  }
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// A negative count becomes zero, so every index check fails and results() is empty. m_targets gets
// one slot per record.
CUdpTestSpeed::CUdpTestSpeed(ST_TestSpeedResult** results, int count, WindowHandle notify, MessageLoop& loop)
    : m_results(results),
      m_count(count > 0 ? count : 0),
      m_notify(notify),
      m_loop(loop),
      m_targets(static_cast<size_t>(m_count)) {}

CUdpTestSpeed::~CUdpTestSpeed() = default;

// Truncation to 32 bits makes the tick wrap. The unsigned subtraction in handleDatagram still
// gives the right round trip across one wrap: sent at 4294967290 and received at 10 gives 16.
uint32_t CUdpTestSpeed::tickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

// The slot is kept even when opening failed. Such a socket is logged once, is not retried, and
// every later call returns nullptr.
CUdpTestSpeed::Socket* CUdpTestSpeed::socketFor(int family) {
  std::unique_ptr<Socket>& slot = family == AF_INET6 ? m_v6 : m_v4;
  if (!slot) {
    slot = std::make_unique<Socket>(family);
    if (slot->fd() < 0) {
      diagLog().error(std::string("speed test: cannot open a UDP socket: ") + std::strerror(errno));
    }
  }
  return slot->fd() >= 0 ? slot.get() : nullptr;
}

void CUdpTestSpeed::clearResults() {
  {
    // The lock is needed because the UI thread may be copying the records. A null array skips only
    // the zeroing; targets and sockets are still reset.
    std::lock_guard lock(m_mutex);
    if (*m_results && m_count > 0) std::memset(*m_results, 0, sizeof(ST_TestSpeedResult) * static_cast<size_t>(m_count));
  }
  for (Target& target : m_targets) target = Target{};
  // Replies of an earlier test would count towards this one.
  std::array<char, 512> buffer;
  // Reads each socket until recv fails, which on an empty non-blocking queue is EAGAIN. Families
  // never opened are skipped.
  for (Socket* socket : {m_v4.get(), m_v6.get()}) {
    if (!socket) continue;
    while (::recv(socket->fd(), buffer.data(), buffer.size(), 0) >= 0) {
    }
  }
}

bool CUdpTestSpeed::setTarget(int index, const std::string& address, int port) {
  if (index < 0 || index >= m_count) return false;
  Target& target = m_targets[static_cast<size_t>(index)];
  // Resetting first means a failed call leaves no target from an earlier server in the slot.
  target = Target{};
  bool ok = false;
  // Port + 1 must be a port: a server on 65535 (or a damaged entry) is not probed at all.
  if (port >= 1 && port < 65535 && !address.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The service is the numeric port + 1, so a server listed at 7709 is probed at 7710. Only the
    // first IPv4 or IPv6 result that fits sockaddr_storage is kept.
    if (::getaddrinfo(address.c_str(), std::to_string(port + 1).c_str(), &hints, &found) == 0 && found) {
      for (const addrinfo* a = found; a; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof target.address) continue;
        std::memcpy(&target.address, a->ai_addr, a->ai_addrlen);
        target.length = a->ai_addrlen;
        target.valid = ok = true;
        break;
      }
      ::freeaddrinfo(found);
    }
  }
  std::lock_guard lock(m_mutex);
  // The status is written on failure too, under the same lock results() reads with.
  if (*m_results) (*m_results)[index].probeStatus = ok ? kProbeSent : kProbeImpossible;
  return ok;
}

bool CUdpTestSpeed::sendProbe(int index, uint16_t pass, uint32_t tick) {
  if (index < 0 || index >= m_count) return false;
  const Target& target = m_targets[static_cast<size_t>(index)];
  if (!target.valid) return false;
  Socket* socket = socketFor(target.address.ss_family);
  if (!socket) return false;
  // The reply carries these probe fields back, which handleDatagram uses to match index and pass
  // and to time the round trip. A short send counts as failure.
  const std::string probe = encodeProbe(SpeedProbe{tick, static_cast<uint32_t>(index), pass});
  const ssize_t sent = ::sendto(socket->fd(), probe.data(), probe.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&target.address), target.length);
  return sent == static_cast<ssize_t>(probe.size());
}

void CUdpTestSpeed::receiveFor(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::array<char, 512> buffer;
  // Each round collects the open sockets again, drains up to 256 datagrams from each, then polls
  // for the time left. With no socket open it sleeps out the wait instead.
  for (;;) {
    std::array<pollfd, 2> fds{};
    nfds_t used = 0;
    for (Socket* socket : {m_v4.get(), m_v6.get()}) {
      if (socket && socket->fd() >= 0) fds[used++] = pollfd{socket->fd(), POLLIN, 0};
    }
    // Handle whatever is queued before waiting again; a bounded number, so a flood cannot hold
    // the worker past its deadline.
    for (nfds_t i = 0; i < used; ++i) {
      for (int n = 0; n < 256; ++n) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          continue;  // an error queued for an earlier datagram; read on
        }
        handleDatagram(std::string(buffer.data(), static_cast<size_t>(got)), &from, fromLength);
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (used == 0) {
      std::this_thread::sleep_for(left);
      return;
    }
    ::poll(fds.data(), used, static_cast<int>(left.count()));
  }
}

void CUdpTestSpeed::handleDatagram(const std::string& bytes, const void* from, unsigned fromLength) {
  const auto reply = decodeProbeReply(bytes);
  if (!reply) return;
  const uint32_t index = reply->probe.index;
  const uint16_t pass = reply->probe.pass;
  // Only passes 1 to 16 have a bit in passMask; replies for other passes are dropped.
  if (index >= static_cast<uint32_t>(m_count) || pass < 1 || pass > kMaxMaskedPass) return;
  const Target& target = m_targets[index];
  // Only the server probed at that index may answer for it.
  if (!target.valid || !sameEndpoint(target.address, from, static_cast<socklen_t>(fromLength))) return;
  // A reply whose tick lies ahead of now wraps to a huge value and is dropped by the next check.
  const uint32_t roundTrip = tickCount() - reply->probe.tick;
  if (roundTrip > kMaxRoundTripMs) return;
  {
    std::lock_guard lock(m_mutex);
    if (!*m_results) return;
    ST_TestSpeedResult& record = (*m_results)[index];
    // Pass 3 gives bit 0x4. A second reply for pass 3 finds the bit set and returns, so duplicates
    // never skew the average. Replies of 40 and 60 ms give totalMs 100, replies 2 and averageMs
    // 50.
    const uint16_t bit = static_cast<uint16_t>(1u << (pass - 1));
    const uint16_t mask = record.passMask;
    if (mask & bit) return;
    record.passMask = static_cast<uint16_t>(mask | bit);
    const uint16_t replies = static_cast<uint16_t>(record.replies + 1);
    const uint32_t total = record.totalMs + roundTrip;
    record.replies = replies;
    record.totalMs = total;
    record.averageMs = static_cast<double>(total) / replies;
    // capacity and load come from the latest accepted reply and overwrite earlier values.
    record.capacity = reply->capacity;
    record.load = reply->load;
  }
  // Posted after the lock is released, once per accepted reply, with the server's index as wparam.
  m_loop.post(m_notify, Message(kWmSpeedResults, index, 0));
}

std::vector<ST_TestSpeedResult> CUdpTestSpeed::results() const {
  std::lock_guard lock(m_mutex);
  // Empty when the owner's array pointer is null or there are no records.
  if (!*m_results || m_count == 0) return {};
  return std::vector<ST_TestSpeedResult>(*m_results, *m_results + m_count);
}

}  // namespace qz
