#pragma once
// The speed-test datagrams between the terminal and a quote server's UDP port (its TCP port + 1),
// docs/protocol.md "Speed test". Shared by the terminal and qzsim; decoding never trusts a byte.
//
// Probe, 64 bytes: 0 bitwise complement of the tick, 4 server index, 8 pass number (from 1),
// 10 the sender's millisecond tick, the rest zero.
// Reply, 32 bytes: 0..13 the probe's first 14 bytes unchanged, 14 the bytes 'Q' 'Z', 16 the
// server's capacity (0 = unlimited), 20 its current load, 24..31 zero.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

inline constexpr size_t kProbeSize = 64;
inline constexpr size_t kProbeReplySize = 32;
// A reply may grow at its end; fewer bytes than this cannot hold capacity and load.
inline constexpr size_t kProbeReplyMinSize = 24;

struct SpeedProbe {
  uint32_t tick = 0;   // the sender's millisecond tick count when it sent the probe
  uint32_t index = 0;  // the server's index in the sender's list
  uint16_t pass = 0;   // 1..10

  bool operator==(const SpeedProbe&) const = default;
};

struct SpeedProbeReply {
  SpeedProbe probe;       // as the probe said it
  uint32_t capacity = 0;  // users the server takes; 0 = unlimited
  uint32_t load = 0;      // users it has now

  bool operator==(const SpeedProbeReply&) const = default;
};

std::string encodeProbe(const SpeedProbe& probe);
// nullopt unless `bytes` is exactly one probe whose complement field matches its tick.
std::optional<SpeedProbe> decodeProbe(std::string_view bytes);

std::string encodeProbeReply(const SpeedProbeReply& reply);
// nullopt for a datagram that is too short, lacks the 'Q' 'Z' mark or whose echoed complement
// does not match its echoed tick.
std::optional<SpeedProbeReply> decodeProbeReply(std::string_view bytes);

}  // namespace qz
