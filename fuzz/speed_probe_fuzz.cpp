// Fuzz target for the speed-test datagrams: the bytes are one datagram as the terminal's speed
// test receives it (a reply) and as the simulator's responder receives it (a probe).
//
// Checks: a reply is accepted only when it holds the mark and the fields it needs, a decoded
// reply or probe encodes back to a datagram that decodes to the same values, and a probe is
// accepted only at its exact size.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "quote/transport/speed_probe.h"

using qz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram = qz::fuzz::bytesOf(data, size);
  if (const auto reply = qz::decodeProbeReply(datagram)) {
    require(datagram.size() >= qz::kProbeReplyMinSize && datagram[14] == 'Q' && datagram[15] == 'Z');
    const std::string again = qz::encodeProbeReply(*reply);
    require(again.size() == qz::kProbeReplySize);
    require(qz::decodeProbeReply(again) == reply);
  }
  if (const auto probe = qz::decodeProbe(datagram)) {
    require(datagram.size() == qz::kProbeSize);
    require(qz::decodeProbe(qz::encodeProbe(*probe)) == probe);
  }
  return 0;
}
