#pragma once
// The client side of a proxy's handshake (SOCKS4/4a, SOCKS5 with user name and password, HTTP
// CONNECT), as bytes in and bytes out, so the transport's socket code stays the same for all
// three and every answer a proxy may give is tested without a network.
//
// Replies from the proxy are outside bytes: each is checked against the length it must have
// before it is read, an HTTP answer is capped, and error texts never carry the password.
#include <cstdint>
#include <string>
#include <string_view>

#include "quote/transport/proxy_settings.h"

namespace qz {

class ProxyHandshake {
 public:
  // An HTTP proxy's answer header longer than this is refused.
  static constexpr size_t kMaxHttpAnswer = 8192;

  struct Step {
    enum class Status { Continue, Done, Failed };
    Status status = Status::Continue;
    std::string send;      // Continue: bytes to write before reading on (may be empty)
    std::string leftover;  // Done: bytes after the handshake; they belong to the tunnel
    std::string error;     // Failed: why, for the diagnostic log
  };

  // `settings` names the proxy kind and credentials; the tunnel goes to targetHost:targetPort.
  ProxyHandshake(const ProxySettings& settings, std::string targetHost, uint16_t targetPort);

  // The first bytes to send once the TCP connection to the proxy stands. A Failed step when the
  // target cannot be expressed (SOCKS4 to an IPv6 address, a host name over 255 bytes).
  Step start();
  // Takes the next bytes from the proxy.
  Step feed(std::string_view bytes);

 private:
  enum class Phase { Start, Socks4Reply, Socks5Method, Socks5Auth, Socks5Connect, HttpAnswer, Finished };

  Step socksConnectRequest();
  Step fail(std::string error);
  Step done(size_t consumed);

  ProxySettings m_settings;
  std::string m_host;
  uint16_t m_port;
  Phase m_phase = Phase::Start;
  std::string m_in;
};

// Base64 of `bytes` (for the HTTP proxy's Basic credentials).
std::string base64Encode(std::string_view bytes);

}  // namespace qz
