/*
 * Builds and reads the 0x0F00 history-minute packets with ByteWriter and ByteReader; the terminal
 * uses the request builder and the answer parser, the simulator the other two. Both parsers read
 * every header field first and test the reader's ok() and the type once at the end, so a packet
 * that is short anywhere yields nullopt.
 */
#include "quote/minute_packets.h"

#include <algorithm>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

std::string buildHistoryMinutesRequest(uint16_t serial, std::string_view instrument7, int32_t day) {
  ByteWriter w;
  w.u16(kPktHistoryMinutes);
  w.zeros(6);
  w.u16(serial);
  w.u16(2);
  std::string key(instrument7.substr(0, 7));
  // A shorter instrument is padded with NULs so that the day still lands at offset 19.
  key.resize(7, '\0');
  w.bytes(key);
  w.i32(day);
  w.zeros(3);
  return w.release();
}

std::optional<HistoryMinutesRequest> parseHistoryMinutesRequest(std::string_view packet) {
  ByteReader r(packet);
  const uint16_t type = r.u16();
  r.skip(6);
  HistoryMinutesRequest q;
  q.serial = r.u16();
  r.skip(2);
  q.instrument = std::string(r.bytes(7));
  q.day = r.i32();
  r.skip(3);
  if (!r.ok() || type != kPktHistoryMinutes) return std::nullopt;
  return q;
}

std::optional<HistoryMinutesAnswer> parseHistoryMinutesAnswer(std::string_view packet) {
  ByteReader r(packet);
  const uint16_t type = r.u16();
  r.skip(6);
  HistoryMinutesAnswer a;
  a.serial = r.u16();
  const uint16_t count = r.u16();
  a.instrument = std::string(r.bytes(7));
  a.day = r.i32();
  a.previousClose = r.i32();
  r.skip(1);
  // The count is checked against the bytes left before resizing, so a large count in a short
  // packet allocates nothing; N = 2 needs 32 bytes after the 28-byte header.
  if (!r.ok() || type != kPktHistoryMinutes || !r.fitsCount(count, sizeof(MinutePoint))) return std::nullopt;
  a.points.resize(count);
  for (MinutePoint& p : a.points) {
    p.time = r.i32();
    p.price = r.i32();
    p.cumulativeVolume = r.i32();
    p.extra = r.i32();
  }
  if (!r.ok()) return std::nullopt;
  return a;
}

std::string buildHistoryMinutesAnswer(std::string_view request, int32_t previousClose,
                                      const std::vector<MinutePoint>& points) {
  const auto q = parseHistoryMinutesRequest(request);
  ByteWriter w;
  w.u16(kPktHistoryMinutes);
  // A request under 10 bytes gets zeros for bytes 2..9.
  w.bytes(request.size() >= 10 ? request.substr(2, 8) : std::string_view("\0\0\0\0\0\0\0\0", 8));
  // More than 65535 points are cut to 65535 to fit the 16-bit count.
  const size_t n = std::min<size_t>(points.size(), 0xFFFF);
  w.u16(static_cast<uint16_t>(n));
  // An unparsable request gives an all-zero instrument and day 0.
  w.bytes(q ? std::string_view(q->instrument) : std::string_view("\0\0\0\0\0\0\0", 7));
  w.i32(q ? q->day : 0);
  w.i32(previousClose);
  w.u8(0);
  for (size_t i = 0; i < n; ++i) {
    w.i32(points[i].time);
    w.i32(points[i].price);
    w.i32(points[i].cumulativeVolume);
    w.i32(points[i].extra);
  }
  return w.release();
}

}  // namespace qz
