#pragma once
// The minute history of one day (0x0F00): what the small history minute chart asks for when the
// user presses Enter on a day bar, and the server's answer.
//
// Request (26 bytes): type 0x0F00, view id and requester tag (filled when sent), the request
// serial at 8, 2 at 10, the 7-byte instrument (market byte and six code characters, or for
// futures the market byte and the 32-bit table index) at 12, the day as YYYYMMDD at 19, three
// zero bytes.
//
// Answer: type 0x0F00, bytes 2..9 mirrored, the 16-bit point count N at 10, the instrument at 12,
// the day at 19, the previous close at 23, one zero byte, then N points of 16
// bytes from 28 (see MinutePoint). docs/protocol.md has the tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

constexpr uint16_t kPktHistoryMinutes = 0x0F00;
constexpr size_t kHistoryMinutesRequestSize = 26;
constexpr size_t kHistoryMinutesAnswerHeaderSize = 28;

// One minute of the day as the answer carries it.
struct QZ_PACKED MinutePoint {
  int32_t time = 0;              // start of the minute, seconds since 1970 (China local calendar)
  int32_t price = 0;             // the last deal price in the minute; 0 when nothing traded
  int32_t cumulativeVolume = 0;  // the day's volume up to the end of the minute
  int32_t extra = 0;             // securities: cumulative amount; futures: open interest

  friend bool operator==(const MinutePoint&, const MinutePoint&) = default;
};
static_assert(sizeof(MinutePoint) == 16);

struct HistoryMinutesRequest {
  uint16_t serial = 0;
  std::string instrument;  // 7 bytes
  int32_t day = 0;         // YYYYMMDD
};

// The 26 request bytes (view id and tag zero; the page stamps them when it sends).
std::string buildHistoryMinutesRequest(uint16_t serial, std::string_view instrument7, int32_t day);
// The server's reading: nullopt when shorter than 26 bytes or of another type.
std::optional<HistoryMinutesRequest> parseHistoryMinutesRequest(std::string_view packet);

struct HistoryMinutesAnswer {
  uint16_t serial = 0;
  std::string instrument;  // 7 bytes
  int32_t day = 0;
  int32_t previousClose = 0;
  std::vector<MinutePoint> points;
};

// Checked: a point count that does not fit the bytes present rejects the packet.
std::optional<HistoryMinutesAnswer> parseHistoryMinutesAnswer(std::string_view packet);
// The server's side: an answer mirroring bytes 2..9 of `request`.
std::string buildHistoryMinutesAnswer(std::string_view request, int32_t previousClose,
                                      const std::vector<MinutePoint>& points);

}  // namespace qz
