/*
 * Drives the client side of a proxy handshake as a state machine over m_phase. start() builds the
 * first request for the configured kind and sets the phase that awaits the reply. Each feed()
 * appends the proxy's bytes to m_in; once the phase's reply is complete, it sends the next
 * request, finishes with the bytes after the reply as leftover, or fails. SOCKS5 goes through a
 * method choice, an optional user/password exchange and the connect request, while SOCKS4 and HTTP
 * CONNECT need one reply each. fail() and done() both move to Finished, after which any further
 * call fails.
 */
#include "quote/transport/proxy_handshake.h"

#include <arpa/inet.h>

#include <array>
#include <utility>

#include "platform/gbk_text.h"

namespace qz {

namespace {

using Status = ProxyHandshake::Step::Status;

constexpr uint8_t kSocks4Version = 4;
constexpr uint8_t kSocks4Granted = 90;
constexpr uint8_t kSocks5Version = 5;
constexpr uint8_t kNoAuthentication = 0x00;
constexpr uint8_t kUserPassword = 0x02;
constexpr uint8_t kNoAcceptableMethod = 0xFF;
constexpr uint8_t kUserPasswordVersion = 1;
constexpr uint8_t kConnect = 1;
constexpr uint8_t kAtypIpv4 = 1;
constexpr uint8_t kAtypDomain = 3;
constexpr uint8_t kAtypIpv6 = 4;

// Returns bytes as unsigned, so comparisons with codes such as 90 or 0xFF hold whether char is
// signed or not.
uint8_t byteAt(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Writes the port high byte first: 8080 becomes 0x1F 0x90.
void putPort(std::string& out, uint16_t port) {
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
}

// Gives texts for SOCKS5 reply codes 1 to 8; any other code is shown as its number.
std::string socks5ReplyText(uint8_t code) {
  switch (code) {
    case 1: return "general failure";
    case 2: return "connection not allowed by its rules";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused by the server";
    case 6: return "time to live expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "code " + std::to_string(code);
  }
}

// A status line from the proxy for the log: printable, short.
std::string printable(std::string_view text) {
  std::string out;
  // Keeps at most 80 bytes and replaces control and non-ASCII bytes with '?', so a status line
  // cannot break a log line.
  for (size_t i = 0; i < text.size() && i < 80; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
  }
  return out;
}

// Host names go into requests as they are: no blanks or control characters that could end a
// line of an HTTP request or confuse a proxy.
bool plainHost(std::string_view host) {
  // An empty host fails as well. Bytes above 0x7F, such as UTF-8 names, pass.
  if (host.empty()) return false;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  // Each 3 input bytes give 4 digits, and a tail of 1 or 2 bytes is padded with '=' to 4 digits.
  // Example: "ab" is 0x61 0x62, so v = 0x616200, and the digits 24, 22 and 8 give "YWI=".
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += rest == 2 ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The settings are held by value, so later changes to the caller's settings do not affect a
// running handshake.
ProxyHandshake::ProxyHandshake(const ProxySettings& settings, std::string targetHost, uint16_t targetPort)
    : m_settings(settings), m_host(std::move(targetHost)), m_port(targetPort) {}

ProxyHandshake::Step ProxyHandshake::fail(std::string error) {
  m_phase = Phase::Finished;
  Step step;
  step.status = Status::Failed;
  step.error = std::move(error);
  return step;
}

// Bytes past the proxy's reply, such as the server's first frame arriving in the same read, are
// returned as leftover for the tunnel.
ProxyHandshake::Step ProxyHandshake::done(size_t consumed) {
  m_phase = Phase::Finished;
  Step step;
  step.status = Status::Done;
  step.leftover = m_in.substr(consumed);
  m_in.clear();
  return step;
}

ProxyHandshake::Step ProxyHandshake::start() {
  if (m_phase != Phase::Start) return fail("handshake started twice");
  // Checked before the kind is looked at, so a host with blanks never reaches any request.
  if (!plainHost(m_host)) return fail("the server address cannot be passed to a proxy");
  Step step;
  // The user id goes out in GBK for SOCKS4 and in HTTP Basic credentials.
  const std::string user = utf8ToGbk(m_settings.userId);
  switch (m_settings.kind) {
    case ProxyKind::Socks4: {
      std::array<unsigned char, 16> ip{};
      std::string request{static_cast<char>(kSocks4Version), static_cast<char>(kConnect)};
      putPort(request, m_port);
      // A literal IPv4 target goes into the address field, followed by the NUL-terminated user id.
      if (::inet_pton(AF_INET, m_host.c_str(), ip.data()) == 1) {
        request.append(reinterpret_cast<const char*>(ip.data()), 4);
        request += user;
        request += '\0';
      } else if (::inet_pton(AF_INET6, m_host.c_str(), ip.data()) == 1) {
        return fail("a SOCKS4 proxy cannot reach an IPv6 address");
      } else {
        // SOCKS4a: the address 0.0.0.1 says the host name follows the user id.
        request += std::string("\0\0\0\1", 4);
        request += user;
        request += '\0';
        request += m_host;
        request += '\0';
      }
      step.send = std::move(request);
      m_phase = Phase::Socks4Reply;
      return step;
    }
    case ProxyKind::Socks5: {
      // The user/password method (2) is offered besides no authentication only when either
      // credential is set. The second byte is the number of methods offered.
      const bool credentials = !m_settings.userId.empty() || !m_settings.password.empty();
      step.send = credentials ? std::string{static_cast<char>(kSocks5Version), 2, static_cast<char>(kNoAuthentication),
                                            static_cast<char>(kUserPassword)}
                              : std::string{static_cast<char>(kSocks5Version), 1, static_cast<char>(kNoAuthentication)};
      m_phase = Phase::Socks5Method;
      return step;
    }
    case ProxyKind::HttpTunnel: {
      // A colon marks an IPv6 literal, which needs brackets in the authority: host ::1 on port
      // 7709 gives "[::1]:7709".
      const bool v6 = m_host.find(':') != std::string::npos;
      const std::string authority = (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
      std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
      if (!m_settings.userId.empty() || !m_settings.password.empty()) {
        // The Basic credentials are user:password, both in GBK, then base64-encoded.
        request += "Proxy-Authorization: Basic " + base64Encode(user + ":" + utf8ToGbk(m_settings.password)) + "\r\n";
      }
      request += "\r\n";
      step.send = std::move(request);
      m_phase = Phase::HttpAnswer;
      return step;
    }
    case ProxyKind::None: break;
  }
  // Reached for None and for any value outside the enum.
  return fail("no proxy kind set");
}

ProxyHandshake::Step ProxyHandshake::socksConnectRequest() {
  // The request is the version, CONNECT and a reserved zero byte, then the address type and
  // address, then the port.
  std::string request{static_cast<char>(kSocks5Version), static_cast<char>(kConnect), 0};
  std::array<unsigned char, 16> ip{};
  if (::inet_pton(AF_INET, m_host.c_str(), ip.data()) == 1) {
    request += static_cast<char>(kAtypIpv4);
    request.append(reinterpret_cast<const char*>(ip.data()), 4);
  } else if (::inet_pton(AF_INET6, m_host.c_str(), ip.data()) == 1) {
    request += static_cast<char>(kAtypIpv6);
    request.append(reinterpret_cast<const char*>(ip.data()), 16);
  } else {
    // A domain's length is sent in one byte, hence the 255-byte limit.
    if (m_host.size() > 255) return fail("the server's host name is too long for SOCKS5");
    request += static_cast<char>(kAtypDomain);
    request += static_cast<char>(m_host.size());
    request += m_host;
  }
  putPort(request, m_port);
  m_phase = Phase::Socks5Connect;
  Step step;
  step.send = std::move(request);
  return step;
}

ProxyHandshake::Step ProxyHandshake::feed(std::string_view bytes) {
  // Bytes before start() or after the handshake ended are errors.
  if (m_phase == Phase::Finished || m_phase == Phase::Start) return fail("unexpected bytes from the proxy");
  m_in.append(bytes);
  switch (m_phase) {
    case Phase::Socks4Reply: {
      // The SOCKS4 reply is a fixed 8 bytes: version, code, port and address. The default Step
      // (Continue, nothing to send) asks for more bytes.
      if (m_in.size() < 8) return {};
      // The reply's version byte is 0; some proxies echo 4.
      if (byteAt(m_in, 0) != 0 && byteAt(m_in, 0) != kSocks4Version) return fail("not a SOCKS4 reply");
      if (byteAt(m_in, 1) != kSocks4Granted) {
        return fail("the SOCKS4 proxy refused the connection (code " + std::to_string(byteAt(m_in, 1)) + ")");
      }
      return done(8);
    }
    case Phase::Socks5Method: {
      if (m_in.size() < 2) return {};
      if (byteAt(m_in, 0) != kSocks5Version) return fail("not a SOCKS5 reply");
      const uint8_t method = byteAt(m_in, 1);
      const bool credentials = !m_settings.userId.empty() || !m_settings.password.empty();
      // The two method bytes are dropped, so m_in holds only what follows them.
      m_in.erase(0, 2);
      if (method == kNoAuthentication) return socksConnectRequest();
      // User/password is answered only when credentials were offered; a proxy choosing it
      // otherwise gets the not-offered error.
      if (method == kUserPassword && credentials) {
        const std::string user = utf8ToGbk(m_settings.userId);
        const std::string password = utf8ToGbk(m_settings.password);
        // Each length is sent in one byte.
        if (user.size() > kMaxProxyCredential || password.size() > kMaxProxyCredential) {
          return fail("the proxy user id or password is longer than 255 bytes");
        }
        Step step;
        step.send += static_cast<char>(kUserPasswordVersion);
        step.send += static_cast<char>(user.size());
        step.send += user;
        step.send += static_cast<char>(password.size());
        step.send += password;
        m_phase = Phase::Socks5Auth;
        return step;
      }
      if (method == kNoAcceptableMethod) {
        return fail(credentials ? "the SOCKS5 proxy accepts none of our authentication methods"
                                : "the SOCKS5 proxy wants a user id and password");
      }
      return fail("the SOCKS5 proxy chose a method we did not offer");
    }
    case Phase::Socks5Auth: {
      if (m_in.size() < 2) return {};
      // Only the status byte is checked, and 0 means accepted.
      if (byteAt(m_in, 1) != 0) return fail("the SOCKS5 proxy refused the user id or password");
      m_in.erase(0, 2);
      return socksConnectRequest();
    }
    case Phase::Socks5Connect: {
      // Five bytes are needed to know the reply's length, because the fifth byte is the domain
      // length when the address type is a domain.
      if (m_in.size() < 5) return {};
      if (byteAt(m_in, 0) != kSocks5Version) return fail("not a SOCKS5 reply");
      if (byteAt(m_in, 1) != 0) return fail("the SOCKS5 proxy could not connect: " + socks5ReplyText(byteAt(m_in, 1)));
      size_t total = 0;
      switch (byteAt(m_in, 3)) {
        // Example: an IPv4 reply is 4 header bytes, 4 address bytes and 2 port bytes, 10 in all.
        // done(10) then returns anything after the tenth byte.
        case kAtypIpv4: total = 4 + 4 + 2; break;
        case kAtypIpv6: total = 4 + 16 + 2; break;
        case kAtypDomain: total = 4 + 1 + byteAt(m_in, 4) + 2; break;
        default: return fail("the SOCKS5 proxy answered with an unknown address type");
      }
      if (m_in.size() < total) return {};
      return done(total);
    }
    case Phase::HttpAnswer: {
      // The answer header ends at the first blank line. Until that line arrives, m_in may grow
      // only to kMaxHttpAnswer.
      const size_t end = m_in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (m_in.size() > kMaxHttpAnswer) return fail("the HTTP proxy's answer is too long");
        return {};
      }
      if (end + 4 > kMaxHttpAnswer) return fail("the HTTP proxy's answer is too long");
      // The status line is the header's first line, and it exists because a "\r\n\r\n" was found.
      const std::string_view status = std::string_view(m_in).substr(0, m_in.find("\r\n"));
      // "HTTP/1.1 200 Connection established": any 2xx opens the tunnel.
      const bool ok = status.size() >= 12 && status.substr(0, 7) == "HTTP/1." && status[8] == ' ' && status[9] == '2' &&
                      status[10] >= '0' && status[10] <= '9' && status[11] >= '0' && status[11] <= '9';
      // Example: "HTTP/1.1 407 Proxy Authentication Required" fails the '2' check and is logged
      // through printable().
      if (!ok) return fail("the HTTP proxy answered \"" + printable(status) + "\"");
      // Everything after the blank line belongs to the tunnel.
      return done(end + 4);
    }
    case Phase::Start:
    case Phase::Finished: break;
  }
  return fail("unexpected bytes from the proxy");
}

}  // namespace qz
