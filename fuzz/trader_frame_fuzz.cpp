// Fuzz target for the trade connection's framing: the bytes a front (or a client) sends arrive in
// pieces of a size the first input byte picks. Checks that each message handed out is exactly the
// frame that came in at its place (encoding it again gives the same bytes), that its record is the
// size its id fixes, and that after an error nothing more is kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "trade/api/trader_wire.h"

using qz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0];
  const std::string_view stream = qz::fuzz::bytesOf(data + 1, size - 1);

  qz::TraderFrameDecoder decoder;
  size_t frameStart = 0;
  auto takeMessages = [&] {
    qz::TraderMessage m;
    for (;;) {
      const auto state = decoder.next(m);
      if (state != qz::TraderFrameDecoder::State::Message) {
        require(state != qz::TraderFrameDecoder::State::Error || decoder.failed());
        return;
      }
      const auto recordSize = qz::traderRecordSize(static_cast<uint16_t>(m.id));
      require(recordSize.has_value());
      require(m.record.empty() || m.record.size() == *recordSize);
      const std::string again = qz::encodeTraderFrame(
          m.id, qz::TraderHeading{.requestId = m.requestId, .isLast = m.isLast, .topic = m.topic, .sequence = m.sequence},
          m.record, m.error ? &*m.error : nullptr);
      require(!again.empty() && frameStart + again.size() <= stream.size());
      require(stream.substr(frameStart, again.size()) == again);
      frameStart += again.size();
    }
  };

  for (size_t at = 0; at < stream.size(); at += piece) {
    decoder.feed(stream.substr(at, piece));
    takeMessages();
    if (decoder.failed()) {
      const size_t kept = decoder.buffered();
      decoder.feed(stream.substr(at));
      require(decoder.buffered() == kept);
      break;
    }
  }
  takeMessages();
  return 0;
}
