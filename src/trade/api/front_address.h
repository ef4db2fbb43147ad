#pragma once
// The front and name-server addresses given to RegisterFront and RegisterNameServer:
// "tcp://host:port", optionally followed by blanks and a proxy to go through,
// "sock4://[user:password@]host:port" or "sock5://[user:password@]host:port" (the terminal
// appends these from its proxy settings). An IPv6 host is written in brackets: "tcp://[::1]:7710".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quote/transport/proxy_settings.h"

namespace qz {

struct FrontAddress {
  std::string host;
  uint16_t port = 0;
  ProxySettings proxy;  // kind None: straight to host:port

  // "host:port", and the proxy's host and port, for log lines: never the proxy's credentials.
  std::string text() const;
};

// nullopt when the text is not of the form above (missing or zero port, unknown scheme, trailing
// rubbish).
std::optional<FrontAddress> parseFrontAddress(std::string_view text);

}  // namespace qz
