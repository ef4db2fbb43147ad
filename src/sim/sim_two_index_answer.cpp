/*
 * Answers a two-index request. It checks the size and count, then resolves each of the two 7-byte
 * instrument slots after the header to a securities instrument. It folds today's one-minute bars
 * into one record per trading minute, holding the close and the running volume. Each slot becomes
 * one packet that mirrors the request header, with the packet type and the slot number patched in.
 */
#include "sim/sim_two_index_answer.h"

#include <algorithm>

#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/server_packets.h"

namespace qz {

namespace {
constexpr size_t kRequestSize = 26;
constexpr size_t kMinutes = 241;
}  // namespace

std::optional<std::vector<std::string>> twoIndexAnswers(const SimulatedMarket& market, const SimBarHistory& history,
                                                        std::string_view request, std::string& note) {
  const auto head = readPacketHeader(request);
  if (!head || request.size() != kRequestSize || head->count != 2) {
    note = "not a 26-byte request with count 2";
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (uint16_t slot = 0; slot < 2; ++slot) {
    const auto wire = WireInstrument::fromBytes(request.substr(kPacketHeaderSize + 7 * slot, 7));
    const auto ref = wire ? market.resolve(*wire) : std::nullopt;
    if (!ref || ref->futures) {
      note = "slot " + std::to_string(slot) + " names no securities instrument";
      return std::nullopt;
    }
    std::vector<std::pair<int32_t, int64_t>> minutes;  // value, running volume
    const int32_t today = market.tradeDate();
    int64_t running = 0;
    for (const KLineBar& bar : history.minuteBars(*ref, 1)) {
      if (chinaDateNumber(bar.time) != today) continue;
      // tradingMinute maps 09:30 to 0, so a bar at 10:05 fills record 35; bars past the last
      // trading minute land in record 240, the last of the 241.
      const size_t m = std::min<size_t>(SimulatedMarket::tradingMinute(bar.time), kMinutes - 1);
      running += bar.volume;
      // Growing the vector fills skipped minutes with zero records: if the day's first bar is at
      // minute 35, there are 36 records and 0 to 34 stay zero.
      if (minutes.size() < m + 1) minutes.resize(m + 1, {0, 0});
      minutes[m] = {bar.close, running};
    }
    std::string packet(kPacketHeaderSize, '\0');
    mirrorRequest(packet, request);
    ByteWriter w(std::move(packet));
    w.patchU16(0, kPktTwoIndex);
    w.patchU16(10, slot);
    w.u16(static_cast<uint16_t>(minutes.size()));
    for (const auto& [value, volume] : minutes) {
      w.i32(value);
      // The volume field is 32 bits, so a larger running volume is held at UINT32_MAX instead of
      // wrapping.
      w.u32(static_cast<uint32_t>(std::min<int64_t>(volume, UINT32_MAX)));
    }
    out.push_back(w.release());
    note += (slot == 0 ? "" : ", ") + std::to_string(minutes.size()) + " minutes in slot " + std::to_string(slot);
  }
  return out;
}

}  // namespace qz
