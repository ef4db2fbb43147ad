// Fuzz target for the quote connection's framing: the bytes arrive in pieces of a size the
// first input byte picks, as a TCP stream would deliver them, and every whole frame is taken the
// way the transport takes it (login and accept bodies decoded). Checks that each frame handed
// out is exactly the bytes that came in at its place, that the progress of a body in transit
// never exceeds its length, and that decoded login and accept bodies encode back to themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "quote/transport/frame_codec.h"

using qz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0];
  const std::string_view stream = qz::fuzz::bytesOf(data + 1, size - 1);

  qz::FrameDecoder decoder;
  size_t frameStart = 0;  // where the next frame's header lies in the stream
  auto takeFrames = [&] {
    qz::FrameType type{};
    std::string body;
    for (;;) {
      const auto state = decoder.next(type, body);
      if (state != qz::FrameDecoder::State::Frame) {
        require(state != qz::FrameDecoder::State::Error || decoder.failed());
        return;
      }
      require(frameStart + qz::kFrameHeaderSize + body.size() <= stream.size());
      require(static_cast<uint8_t>(stream[frameStart + 2]) == static_cast<uint8_t>(type));
      require(stream.substr(frameStart + qz::kFrameHeaderSize, body.size()) == body);
      const auto range = qz::frameLengthRange(static_cast<uint8_t>(type));
      require(range && body.size() >= range->min && body.size() <= range->max);
      frameStart += qz::kFrameHeaderSize + body.size();

      if (type == qz::FrameType::Login) {
        if (const auto login = qz::decodeLogin(body)) {
          const auto again = qz::encodeLogin(*login);
          require(again && *again == body);
        }
      } else if (type == qz::FrameType::Accept) {
        const auto accept = qz::decodeAccept(body);
        require(accept && qz::encodeAccept(*accept) == body);
      }
    }
  };

  for (size_t at = 0; at < stream.size(); at += piece) {
    decoder.feed(stream.substr(at, piece));
    if (decoder.bodyInProgress()) {
      require(decoder.pendingPresent() <= decoder.pendingTotal());
      require(decoder.pendingBody().size() == decoder.pendingPresent());
    }
    takeFrames();
    if (decoder.failed()) break;
  }
  takeFrames();
  return 0;
}
