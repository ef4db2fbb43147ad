#include "trade/api/front_address.h"

#include <charconv>

namespace qz {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "host:port" or "[v6]:port".
bool splitHostPort(std::string_view text, std::string& host, uint16_t& port) {
  size_t colon;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
    if (host.find(':') != std::string::npos) return false;  // a bare IPv6 address is ambiguous
  }
  const std::string_view digits = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return false;
  if (host.empty()) return false;
  for (char c : host)
    if (isBlank(c) || static_cast<unsigned char>(c) < 0x20) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<FrontAddress> parseFrontAddress(std::string_view text) {
  text = trim(text);
  constexpr std::string_view kTcp = "tcp://";
  if (!startsWith(text, kTcp)) return std::nullopt;
  text.remove_prefix(kTcp.size());
  const size_t blank = text.find_first_of(" \t");
  FrontAddress out;
  if (!splitHostPort(text.substr(0, blank), out.host, out.port)) return std::nullopt;
  if (blank == std::string_view::npos) return out;

  std::string_view proxy = trim(text.substr(blank));
  if (startsWith(proxy, "sock4://") || startsWith(proxy, "socks4://")) {
    out.proxy.kind = ProxyKind::Socks4;
  } else if (startsWith(proxy, "sock5://") || startsWith(proxy, "socks5://")) {
    out.proxy.kind = ProxyKind::Socks5;
  } else {
    return std::nullopt;
  }
  proxy.remove_prefix(proxy.find("://") + 3);
  // The credentials end at the last '@': a password may hold any other character.
  const size_t at = proxy.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = proxy.substr(0, at);
    const size_t colon = credentials.find(':');
    out.proxy.userId = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) out.proxy.password = std::string(credentials.substr(colon + 1));
    if (out.proxy.userId.size() > kMaxProxyCredential || out.proxy.password.size() > kMaxProxyCredential) {
      return std::nullopt;
    }
    proxy.remove_prefix(at + 1);
  }
  uint16_t port = 0;
  if (!splitHostPort(proxy, out.proxy.address, port)) return std::nullopt;
  out.proxy.port = port;
  return out;
}

std::string FrontAddress::text() const {
  const auto hostPort = [](const std::string& h, int p) {
    return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(p);
  };
  std::string out = hostPort(host, port);
  if (proxy.kind != ProxyKind::None) {
    out += " through the " + std::string(proxyKindName(proxy.kind)) + " proxy " + hostPort(proxy.address, proxy.port);
  }
  return out;
}

}  // namespace qz
