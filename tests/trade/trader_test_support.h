#pragma once
// Test counterparts of the trader API: a front on 127.0.0.1 driven step by step from the test's
// own thread (it can also play a SOCKS5 proxy or a name server), and a callback object that
// records what it was told and on which thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trade/api/trader_api.h"
#include "trade/api/trader_client.h"
#include "trade/api/trader_wire.h"

namespace qz::test {

using namespace std::chrono_literals;

template <size_t N>
void setText(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// A fresh directory, removed with everything in it at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("qz-trader-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

class FakeFront {
 public:
  FakeFront() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 4);
    socklen_t length = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
  }
  ~FakeFront() {
    drop();
    ::close(m_listen);
  }
  FakeFront(const FakeFront&) = delete;
  FakeFront& operator=(const FakeFront&) = delete;

  uint16_t port() const { return m_port; }
  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }

  // Takes the next connection (the previous one is closed).
  bool accept(std::chrono::milliseconds wait = 5s) {
    drop();
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    m_decoder = TraderFrameDecoder();
    return m_fd >= 0;
  }

  // The next message, heartbeats skipped unless asked for; nullopt after `wait`, at the end of
  // the connection, or when the client broke the framing.
  std::optional<TraderMessage> read(std::chrono::milliseconds wait = 5s, bool heartbeats = false) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      TraderMessage m;
      while (m_decoder.next(m) == TraderFrameDecoder::State::Message) {
        if (heartbeats || m.id != TraderMsg::Heartbeat) return m;
      }
      if (m_decoder.failed() || m_fd < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
      if (got <= 0) return std::nullopt;
      m_decoder.feed(std::string_view(buf, static_cast<size_t>(got)));
    }
  }

  // True when the client closed the connection within `wait`.
  bool closedByPeer(std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      if (::recv(m_fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

  void send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void drop() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // The server side of a SOCKS5 handshake with user and password on the accepted connection;
  // returns "user:password host:port" of what the client asked for, nullopt when it broke the
  // protocol. Afterwards the connection carries the tunnel, played by this front itself.
  std::optional<std::string> serveSocks5() {
    auto byte = [this] {
      const std::string b = readRaw(1);
      return b.empty() ? -1 : static_cast<uint8_t>(b[0]);
    };
    if (byte() != 5) return std::nullopt;
    const int methods = byte();
    if (methods <= 0 || readRaw(static_cast<size_t>(methods)).find('\x02') == std::string::npos) return std::nullopt;
    send(std::string("\x05\x02", 2));
    if (byte() != 1) return std::nullopt;
    const std::string user = readRaw(static_cast<size_t>(byte()));
    const std::string password = readRaw(static_cast<size_t>(byte()));
    send(std::string("\x01\x00", 2));
    const std::string head = readRaw(4);
    if (head.size() != 4 || head[0] != 5 || head[1] != 1 || head[3] != 1) return std::nullopt;
    const std::string ip = readRaw(4), port = readRaw(2);
    if (ip.size() != 4 || port.size() != 2) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, ip.data(), text, sizeof text);
    send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10));
    return user + ":" + password + " " + text + ":" +
           std::to_string(static_cast<uint8_t>(port[0]) * 256 + static_cast<uint8_t>(port[1]));
  }

 private:
  std::string readRaw(size_t n) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t got = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

  int m_listen = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  TraderFrameDecoder m_decoder;
};

// Records each callback as a line of text, and the threads they came on.
class RecordingSpi : public CThostFtdcTraderSpi {
 public:
  // Called inside OnFrontConnected (from the library's thread), e.g. to log in from there.
  std::function<void()> onConnected;
  // Called inside OnRtnOrder.
  std::function<void()> onOrder;

  void OnFrontConnected() override {
    if (onConnected) onConnected();
    add("connected");
  }
  void OnFrontDisconnected(int reason) override {
    char text[32];
    std::snprintf(text, sizeof text, "disconnected 0x%x", reason);
    add(text);
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int id, bool last) override {
    add("login " + std::string(login ? login->TradingDay : "null") + error(info) + tail(id, last));
  }
  void OnRspQryInvestor(CThostFtdcInvestorField* investor, CThostFtdcRspInfoField* info, int id, bool last) override {
    add("investor " + std::string(investor ? investor->InvestorID : "null") + error(info) + tail(id, last));
  }
  void OnRspError(CThostFtdcRspInfoField* info, int id, bool last) override { add("error" + error(info) + tail(id, last)); }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    if (onOrder) onOrder();
    add("order " + std::string(order->OrderRef) + " " + order->OrderStatus);
  }
  void OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* status) override {
    add("status " + std::string(status->InstrumentID) + " " + status->InstrumentStatus);
  }
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info) override {
    add("insert refused " + std::string(order->OrderRef) + error(info));
  }

  // Waits until `line` has been recorded `count` times.
  bool waitFor(const std::string& line, int count = 1, std::chrono::milliseconds wait = 5s) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, wait, [&] { return countLocked(line) >= count; });
  }
  int count(const std::string& line) {
    std::lock_guard lock(m_mutex);
    return countLocked(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }

 private:
  static std::string error(CThostFtdcRspInfoField* info) {
    return info ? " err " + std::to_string(info->ErrorID) : std::string();
  }
  static std::string tail(int id, bool last) { return " #" + std::to_string(id) + (last ? " last" : ""); }
  int countLocked(const std::string& line) const {
    int n = 0;
    for (const auto& l : m_lines) n += l == line;
    return n;
  }
  void add(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_threads.push_back(std::this_thread::get_id());
    m_cv.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
  std::vector<std::thread::id> m_threads;
};

// Release() is how an instance ends.
struct ReleaseApi {
  void operator()(CThostFtdcTraderApi* api) const { api->Release(); }
};
using ApiPtr = std::unique_ptr<CThostFtdcTraderApi, ReleaseApi>;

// Short waits so reconnection tests run in milliseconds.
inline TraderTiming fastTiming() {
  TraderTiming t;
  t.reconnectFirst = 20ms;
  t.reconnectMax = 100ms;
  t.connectTimeout = 2000ms;
  t.queryInterval = 300ms;
  t.flowWriteDelay = 20ms;
  return t;
}

}  // namespace qz::test
