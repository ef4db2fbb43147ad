#pragma once
// The news packets of the quote server: titles pushed live (0x0A01) and answering a request
// (0x0A02), the text requests and answers (0x0A04 by content locator, 0x6A08 by sequence number),
// the catch-up request sent on every connection (0x6A10) and the title supplement request (0x6A02).
// The terminal builds the requests and takes the answers apart; the simulator does the opposite
// with the same code. docs/protocol.md "News" has the byte layouts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/packed.h"
#include "quote/packet_header.h"

namespace qz {

constexpr uint16_t kPktNewsSupplement = 0x6A02;  // request: titles of a category in a time window
constexpr uint16_t kPktNewsCatchUp = 0x6A10;     // request: titles missed since the last run

// One title as it travels: 101 bytes.
struct QZ_PACKED NewsTitleWire {
  char title[82];      // GBK, scrambled; blanks or NULs after the text
  uint32_t time;       // publication time, seconds since 1970
  uint32_t sequence;   // strictly increasing; 0 marks an invalid title
  uint8_t flags;       // content flags; bits 0x18 go to the text window
  int16_t category;
  uint32_t locator;    // content locator, first part (asked for with 0x0A04)
  uint16_t locator2;   // content locator, second part
  uint8_t extra1;      // carried, no use
  uint8_t extra2;
};
static_assert(sizeof(NewsTitleWire) == 101);

constexpr size_t kNewsTitleCountOffset = 10;
constexpr size_t kNewsTitlesOffset = 14;
constexpr size_t kNewsTextRequestSize = 19;
constexpr size_t kNewsLongRequestSize = 26;

// The titles of a 0x0A01/0x0A02 packet: a view of `count` records from offset 14; nullopt when
// the packet is not a title packet or the count does not fit its bytes.
struct NewsTitleRun {
  uint32_t count = 0;
  std::string_view bytes;
  NewsTitleWire at(size_t i) const;
};
std::optional<NewsTitleRun> parseNewsTitles(std::string_view packet);

// A text answer (0x0A04 or 0x6A08): the 16-bit length at 10, the scrambled text from 12; nullopt
// when the length passes the end.
struct NewsTextAnswer {
  uint16_t type = 0;
  uint16_t serial = 0;
  std::string_view text;
};
std::optional<NewsTextAnswer> parseNewsText(std::string_view packet);

// ---- requests of the terminal
// 0x0A04: the content locator at 13 (32 bits) and 17 (16 bits); 19 bytes, 1 at 10.
std::string buildNewsTextRequest(uint16_t serial, uint32_t locator, uint16_t locator2);
// 0x6A08: the sequence number at 13 and the category at 17; 19 bytes, 1 at 10.
std::string buildNewsTextBySequenceRequest(uint16_t serial, uint32_t sequence, int16_t category);
// 0x6A10: 2 at 10, the highest sequence number seen at 13, the first live one of this connection
// (0 when none came yet) at 20; 26 bytes.
std::string buildNewsCatchUpRequest(uint16_t serial, uint32_t highestSeen, uint32_t firstLive);
// 0x6A02: 0 at 8, 2 at 10, the category at 13, start and end (YYMMDDHH) at 15 and 22; 26 bytes.
std::string buildNewsSupplementRequest(int16_t category, uint32_t start, uint32_t end);

// ---- what the server reads of them
struct NewsTextRequest {
  uint16_t type = 0;        // 0x0A04 or 0x6A08
  uint32_t value = 0;       // the locator, or the sequence number
  uint16_t value2 = 0;      // the locator's second part, or the category
};
std::optional<NewsTextRequest> parseNewsTextRequest(std::string_view packet);
struct NewsCatchUpRequest {
  uint32_t highestSeen = 0;
  uint32_t firstLive = 0;
};
std::optional<NewsCatchUpRequest> parseNewsCatchUpRequest(std::string_view packet);
struct NewsSupplementRequest {
  int16_t category = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};
std::optional<NewsSupplementRequest> parseNewsSupplementRequest(std::string_view packet);

// ---- what the server sends
// A title packet of `type` with bytes 2..9 (view id, tag, serial) from `request` (none: zeros).
std::string buildNewsTitlesPacket(uint16_t type, std::span<const NewsTitleWire> titles, std::string_view request = {});
// A text answer of the request's type, header bytes 2..9 mirrored; a server keeps its texts below
// 65536 bytes (a longer one is cut there).
std::string buildNewsTextAnswer(std::string_view request, std::string_view scrambledText);

}  // namespace qz
