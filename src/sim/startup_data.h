#pragma once
// What the quote server hands a terminal at start-up: the securities tables (packet 0x0102) and
// the futures tables (packet 0x8101). The session serves whatever implementation the server was
// given, so the simulated market can replace the minimal tables without touching the protocol.
#include <cstdint>
#include <string>

namespace qz {

class StartupData {
 public:
  virtual ~StartupData() = default;

  // Seconds since 1970 stamped in the securities packet; a 0x0111 request that carries this
  // value gets no answer, because the terminal already holds these tables.
  virtual uint32_t securitiesDataTime() const = 0;
  // Whole packets, header included, with view id, requester tag and serial 0: the session copies
  // the request's into its copy of the answer.
  virtual const std::string& securitiesPacket() const = 0;
  virtual const std::string& futuresPacket() const = 0;
};

}  // namespace qz
