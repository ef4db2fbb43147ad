#pragma once
// A trader connection that speaks the trade wire by hand, for tests of the broker front that
// must send what no well-behaved client sends (broken frames, requests before login) or read
// every frame exactly as it came (duplicates, order of returns). Blocking, with bounded waits.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gbk_text.h"
#include "trade/api/trader_api.h"
#include "trade/api/trader_wire.h"

namespace qz::test {

template <size_t N>
void setField(char (&field)[N], const std::string& text) {
  setFixedField(field, N, text);
}

class WireClient {
 public:
  explicit WireClient(uint16_t port) : m_socket(m_io) {
    asio::error_code ec;
    m_socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    m_connected = !ec;
  }
  bool connected() const { return m_connected; }

  void sendBytes(const std::string& bytes) {
    asio::error_code ec;
    asio::write(m_socket, asio::buffer(bytes), ec);
  }
  template <TraderMsg Id>
  void send(const typename TraderRecordOf<Id>::Type& record, int32_t requestId = 0) {
    TraderHeading heading;
    heading.requestId = requestId;
    sendBytes(encodeTrader<Id>(heading, &record));
  }

  void subscribe(uint8_t privateMode, uint32_t privateSequence, const std::string& tradingDay,
                 uint8_t publicMode = THOST_TERT_QUICK) {
    TraderSubscribeField s{};
    setField(s.TradingDay, tradingDay);
    s.PrivateMode = privateMode;
    s.PrivateSequence = privateSequence;
    s.PublicMode = publicMode;
    send<TraderMsg::Subscribe>(s);
  }
  void login(const std::string& account, const std::string& password = "pw", const std::string& brokerId = "9999",
             int32_t requestId = 1) {
    CThostFtdcReqUserLoginField login{};
    setField(login.BrokerID, brokerId);
    setField(login.UserID, account);
    setField(login.Password, password);
    send<TraderMsg::ReqUserLogin>(login, requestId);
  }

  // The next message, or nothing when none came within `timeout` or the connection ended.
  std::optional<TraderMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      TraderMessage message;
      if (m_decoder.next(message) == TraderFrameDecoder::State::Message) return message;
      if (m_ended) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{m_socket.native_handle(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[8192];
      const ssize_t n = ::recv(m_socket.native_handle(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        m_ended = true;
        continue;
      }
      m_decoder.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }
  // The next message of `id`, skipping others (heartbeats, status returns).
  std::optional<TraderMessage> nextOf(TraderMsg id, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto message = next(left);
      if (!message) return std::nullopt;
      if (message->id == id) return message;
    }
  }
  // Whether the front closed the connection within `timeout` (what it sent before is read and dropped).
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{m_socket.native_handle(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[8192];
      if (::recv(m_socket.native_handle(), buffer, sizeof buffer, 0) <= 0) m_ended = true;
    }
    return true;
  }

 private:
  asio::io_context m_io;
  asio::ip::tcp::socket m_socket;
  TraderFrameDecoder m_decoder;
  bool m_connected = false;
  bool m_ended = false;
};

}  // namespace qz::test
