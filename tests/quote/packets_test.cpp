/*
 * Pins down the quote protocol's request builders, answer parsers and type routing by exact bytes.
 * Small helpers turn readable hex into bytes and back, and write or read little-endian fields at
 * given offsets, so a test can build a well-formed answer and then corrupt one field. Builders are
 * checked against whole expected packets, and against inputs whose counts cannot fit their fields,
 * where they return an empty string. Each parser case pairs a well-formed packet with the offsets
 * of the counts that size it. Shared tests then cut every prefix, inflate every count and swap in
 * neighbouring types, and the parser must refuse each of these.
 */
#include "quote/packets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_writer.h"

namespace qz {
namespace {

// "01 02 0a" -> the bytes; spaces are only for reading.
std::string hex(std::string_view text) {
  std::string out;
  // Reads two digits per byte, high digit first, and high is -1 while no digit of the current pair
  // has been read. For example, "0a" gives 0 and then 10, so the byte 0x0A. Characters are not
  // checked, and a final unpaired digit is dropped.
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Lowercase, space-separated hex, so that a failed EXPECT_EQ shows which byte differs; both sides
// of each comparison are passed through it.
std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The header of a packet with view id and tag 0, as every builder leaves them.
std::string header(uint16_t type, uint16_t serial, uint16_t count) {
  // Twelve bytes: the type at 0, six zero bytes, the serial at 8 and the count at 10. All fields
  // are little-endian, as the expected packets below show: serial 0x1234 goes out as 34 12.
  ByteWriter w;
  w.u16(type);
  w.zeros(6);
  w.u16(serial);
  w.u16(count);
  return w.release();
}

void putU16(std::string& packet, size_t offset, uint16_t v) {
  // Overwrites in place; the field must already lie inside the packet, since operator[] does not
  // grow the string.
  packet[offset] = static_cast<char>(v & 0xFF);
  packet[offset + 1] = static_cast<char>(v >> 8);
}

void putU32(std::string& packet, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) packet[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t getU(const std::string& packet, size_t offset, int width) {
  uint32_t v = 0;
  // Shifts bytes in from the field's last byte down to its first, so bytes 02 00 at the offset
  // give 2.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(packet[offset + i]);
  return v;
}

// Two code-keyed instruments and one futures-indexed one. They are reused as row, slot and watch
// items in requests, and as the instruments inside answers.
const WireInstrument kPufa = WireInstrument::fromCodeKey(0x11, "600000");
const WireInstrument kShenzhen = WireInstrument::fromCodeKey(0x21, "000001");
const WireInstrument kFutures = WireInstrument::fromFuturesIndex(0x30, 5);

// ---- Wire instrument -------------------------------------------------------------------------

TEST(WireInstrumentTest, FormsMatchTheWireBytes) {
  struct Case {
    const char* name;
    WireInstrument instrument;
    std::string expected;
  };
  // Seven bytes each. First comes the table byte, then either the code's first six characters
  // padded with NUL, or the futures index as four little-endian bytes followed by two zero bytes,
  // so 0x89ABCDEF goes out as ef cd ab 89.
  const std::vector<Case> cases = {
      {"six-character code", WireInstrument::fromCodeKey(0x11, "600000"), hex("11 36 30 30 30 30 30")},
      {"short code is NUL-padded", WireInstrument::fromCodeKey(0x14, "AB"), hex("14 41 42 00 00 00 00")},
      {"long code is cut at six", WireInstrument::fromCodeKey(0x21, "12345678"), hex("21 31 32 33 34 35 36")},
      {"futures index, bytes 5 and 6 zero", WireInstrument::fromFuturesIndex(0x31, 0x89ABCDEF),
       hex("31 ef cd ab 89 00 00")},
      {"futures index 0", WireInstrument::fromFuturesIndex(0x35, 0), hex("35 00 00 00 00 00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.instrument.bytes()), toHex(c.expected));
    // Read back from the wire, the same instrument comes out.
    const auto back = WireInstrument::fromBytes(c.expected);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.instrument);
  }
}

TEST(WireInstrumentTest, ReadsCodeIndexAndTable) {
  EXPECT_EQ(WireInstrument::fromCodeKey(0x14, "AB").code(), "AB");
  EXPECT_EQ(kPufa.code(), "600000");
  EXPECT_EQ(WireInstrument::fromFuturesIndex(0x31, 0x89ABCDEF).futuresIndex(), 0x89ABCDEFu);
  EXPECT_EQ(WireInstrument::fromFuturesIndex(0x31, 513).futuresIndex(), 513u);

  // Table byte 0x2F is not futures and 0x30 is, so the boundary lies between them.
  EXPECT_FALSE(WireInstrument::fromCodeKey(0x2F, "x").isFutures());
  EXPECT_TRUE(WireInstrument::fromCodeKey(0x30, "x").isFutures());

  // fromBytes takes exactly seven bytes; six or eight give nothing.
  EXPECT_FALSE(WireInstrument::fromBytes(hex("11 36 30 30 30 30")).has_value());
  EXPECT_FALSE(WireInstrument::fromBytes(hex("11 36 30 30 30 30 30 30")).has_value());
}

// ---- Requests --------------------------------------------------------------------------------

struct BuilderCase {
  const char* name;
  std::function<std::string()> build;
  std::string expected;
};

TEST(RequestBuilderTest, ExactBytes) {
  // The lambdas below that use these lists capture them by reference, which holds because every
  // case runs inside this test.
  const std::vector<WireInstrument> twoRows = {kPufa, kFutures};
  // For report rows the type follows the flags: 0x0300 for visible rows and 0x03A0 for all rows,
  // each plus 0x08 on a big-order page.
  const std::vector<WireInstrument> oneRow = {kShenzhen};
  // In the push subscription the serial field becomes the slot mask 0x05 in byte 8, whose two set
  // bits match these two slots. The count at 10 is 3: both slots plus the one watched item. Byte 9
  // reads 04 here, with one watched item.
  const std::vector<WireInstrument> slots = {kPufa, kShenzhen};
  const std::vector<WireInstrument> watch = {kFutures};
  // An empty code gives the table byte followed by six NUL bytes.
  const std::vector<WireInstrument> selectors = {WireInstrument::fromCodeKey(0x11, "")};
  // Page ids go out as little-endian u16, so 0x0203 becomes 03 02.
  const std::vector<uint16_t> pageIds = {1, 0x0203};

  // Each expected packet is the 12-byte header followed by the body. Single-item requests carry
  // count 1 and one 7-byte item. The big-order and start-up requests put a zero byte at 12 and
  // their value from 13, for example 0x5F5E1000 as 00 10 5e 5f.
  const std::vector<BuilderCase> cases = {
      {"deal list 0x0201", [] { return buildSingleInstrumentRequest(kPktDealList, 0x1234, kPufa); },
       hex("01 02 00 00 00 00 00 00 34 12 01 00  11 36 30 30 30 30 30")},
      {"index trend 0x0600 for a futures instrument",
       [] { return buildSingleInstrumentRequest(kPktIndexTrend, 7, WireInstrument::fromFuturesIndex(0x31, 0x012345)); },
       hex("00 06 00 00 00 00 00 00 07 00 01 00  31 45 23 01 00 00 00")},
      {"big-order type 0x0001", [] { return buildBigOrderTypeRequest(5, 3); },
       hex("01 00 00 00 00 00 00 00 05 00 01 00  00 03 00 00 00 00 00")},
      {"big-order deals 0x0010", [] { return buildBigOrderDealsRequest(0x0102, 2); },
       hex("10 00 00 00 00 00 00 00 02 01 01 00  00 02 00 00 00 00 00")},
      {"big-order columns on 0x0020", [] { return buildBigOrderColumnsRequest(true, 9, 4); },
       hex("20 00 00 00 00 00 00 00 09 00 01 00  00 04 00 00 00 00 00")},
      {"big-order columns off 0x0021", [] { return buildBigOrderColumnsRequest(false, 9, 5); },
       hex("21 00 00 00 00 00 00 00 09 00 01 00  00 05 00 00 00 00 00")},
      {"full securities start-up 0x0101", [] { return buildZqInitFullRequest(1); },
       hex("01 01 00 00 00 00 00 00 01 00 01 00  00 00 00 00 00 00 00")},
      {"securities start-up if changed 0x0111", [] { return buildZqInitIfChangedRequest(2, 0x5F5E1000); },
       hex("11 01 00 00 00 00 00 00 02 00 01 00  00 00 10 5e 5f 00 00")},
      {"futures start-up 0x8101", [] { return buildQhInitRequest(3, 0x12345678); },
       hex("01 81 00 00 00 00 00 00 03 00 01 00  00 78 56 34 12 00 00")},
      {"visible rows 0x0300", [&] { return buildReportRowsRequest(false, false, 0x10, twoRows); },
       hex("00 03 00 00 00 00 00 00 10 00 02 00  11 36 30 30 30 30 30  30 05 00 00 00 00 00")},
      {"all rows on a big-order page 0x03A8", [&] { return buildReportRowsRequest(true, true, 0x11, oneRow); },
       hex("a8 03 00 00 00 00 00 00 11 00 01 00  21 30 30 30 30 30 31")},
      {"all rows 0x03A0", [&] { return buildReportRowsRequest(true, false, 0x12, oneRow); },
       hex("a0 03 00 00 00 00 00 00 12 00 01 00  21 30 30 30 30 30 31")},
      {"visible rows on a big-order page 0x0308, no rows",
       [] { return buildReportRowsRequest(false, true, 0x13, {}); },
       hex("08 03 00 00 00 00 00 00 13 00 00 00")},
      {"list insertion 0x0310", [] { return buildListInsertRequest(4, 10005, 3, kShenzhen); },
       hex("10 03 00 00 00 00 00 00 04 00 01 00  15 27  fd ff  21 30 30 30 30 30 31")},
      {"list append 0x0311", [] { return buildListInsertRequest(4, kListAppendRowCode, 0, kFutures); },
       hex("11 03 00 00 00 00 00 00 04 00 01 00  fe ff  00 00  30 05 00 00 00 00 00")},
      {"push subscription 0x0340", [&] { return buildPushSubscription(0x05, slots, watch); },
       hex("40 03 00 00 00 00 00 00 05 04 03 00  11 36 30 30 30 30 30  21 30 30 30 30 30 31"
           "  30 05 00 00 00 00 00")},
      {"push subscription of the watch list only", [&] { return buildPushSubscription(0, {}, watch); },
       hex("40 03 00 00 00 00 00 00 00 04 01 00  30 05 00 00 00 00 00")},
      {"server message 0x0C00", [] { return buildServerMessageRequest("hi", "xyz"); },
       hex("00 0c 00 00 00 00 00 00 03 00 02 00  68 69 00  78 79 7a")},
      {"server message without second text", [] { return buildServerMessageRequest("ok", ""); },
       hex("00 0c 00 00 00 00 00 00 00 00 02 00  6f 6b 00")},
      {"two-index 0x0D00",
       [] { return buildTwoIndexRequest(0x0A, WireInstrument::fromCodeKey(0x11, "000001"), kShenzhen); },
       hex("00 0d 00 00 00 00 00 00 0a 00 02 00  11 30 30 30 30 30 31  21 30 30 30 30 30 31")},
      {"page ids 0x5000", [&] { return buildPageIdsRequest(0, pageIds); },
       hex("00 50 00 00 00 00 00 00 00 00 02 00  01 00 03 02")},
      {"layout loaded 0x5000", [] { return buildLayoutLoadedNotice(); },
       hex("00 50 00 00 00 00 00 00 4d 01 00 00")},
      {"server-sorted list, ascending on a big-order page",
       [&] {
         // Ascending adds 0x0100 and the big-order page adds 0x0200 to 0x7000, with the column in
         // the low byte, so the type is 0x730E. The parameter item is a zero byte, firstRow 20 as
         // 14 00, rowCount 25 as 19 00 and two zero bytes. It counts as one of the two items.
         const ServerSortRequest sort{
             .ascending = true, .bigOrderPage = true, .column = 0x0E, .firstRow = 20, .rowCount = 25};
         return buildServerSortedListRequest(0x22, sort, selectors);
       },
       hex("0e 73 00 00 00 00 00 00 22 00 02 00  00 14 00 19 00 00 00  11 00 00 00 00 00 00")},
      {"server-sorted list, descending, no items",
       [] {
         // The defaults leave both flags off, so the type is 0x7005. firstRow 0x0100 goes out as
         // 00 01, and the count is 1, for the parameter item alone.
         const ServerSortRequest sort{.column = 5, .firstRow = 0x0100, .rowCount = 3};
         return buildServerSortedListRequest(0x23, sort, {});
       },
       hex("05 70 00 00 00 00 00 00 23 00 01 00  00 00 01 03 00 00 00")},
      {"single ranking 0x0802", [] { return buildRankingRequest(0x0802, 6, 0x12, 40, 20); },
       hex("02 08 00 00 00 00 00 00 06 00 01 00  12 28 00 14 00 00 00")},
      {"nine-panel ranking 0x080A", [] { return buildNinePanelRankingRequest(7, 0x21); },
       hex("0a 08 00 00 00 00 00 00 07 00 f7 ff  21 06 00 ff 01 00 00")},
  };
  // In the server message the serial field holds the second text's length and the count is 2. Then
  // come the first text with its NUL and the second without one, so "hi" and "xyz" give 03 00, 02
  // 00, 68 69 00, 78 79 7a.
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In the list insertion, row code 10005 goes out as 15 27 and the 3 as fd ff, its negation in
    // 16 bits. kListAppendRowCode goes out as fe ff, with type 0x0311.
    EXPECT_EQ(toHex(c.build()), toHex(c.expected));
  }
}

TEST(RequestBuilderTest, RefusesWhatTheCountFieldCannotHold) {
  // 0x10000 items overflow the 16-bit count at 10 and give an empty packet. 0xFFFF items still
  // fit: 12 + 7 × 65535 = 458757 bytes.
  const std::vector<WireInstrument> tooMany(0x10000, kPufa);
  const std::vector<WireInstrument> justFits(0xFFFF, kPufa);
  const std::vector<WireInstrument> one = {kPufa};
  const std::vector<uint16_t> tooManyIds(0x10000, 1);

  EXPECT_EQ(buildReportRowsRequest(false, false, 1, tooMany), "");
  EXPECT_EQ(buildReportRowsRequest(false, false, 1, justFits).size(), 12u + 7u * 0xFFFF);
  EXPECT_EQ(buildPageIdsRequest(1, tooManyIds), "");
  // The parameter item takes one place of the count.
  EXPECT_EQ(buildServerSortedListRequest(1, {}, justFits), "");
  // With the parameter item added, 0xFFFE selectors make a count of 0xFFFF. The size is 12 header
  // bytes, 7 parameter bytes, then 7 per selector.
  EXPECT_EQ(buildServerSortedListRequest(1, {}, std::span(justFits).first(0xFFFE)).size(), 19u + 7u * 0xFFFE);
  // Either text at 0x10000 bytes is refused. A first text of 0xFFFF bytes fits: 12 + 0xFFFF + 1
  // for its NUL.
  EXPECT_EQ(buildServerMessageRequest(std::string(0x10000, 'a'), ""), "");
  EXPECT_EQ(buildServerMessageRequest("a", std::string(0x10000, 'b')), "");
  EXPECT_EQ(buildServerMessageRequest(std::string(0xFFFF, 'a'), "").size(), 13u + 0xFFFF);
  // The slot mask names exactly the slots sent.
  EXPECT_EQ(buildPushSubscription(0x03, one, {}), "");
  // Mask 0x03 claims two slots and 0x00 claims none, against the one slot sent, so both are
  // refused. The last case also sends 0x10000 watched items.
  EXPECT_EQ(buildPushSubscription(0x00, one, {}), "");
  EXPECT_EQ(buildPushSubscription(0x7F, one, tooMany), "");
}

TEST(RequestBuilderTest, PushSubscriptionWatchCountMustFitItsByte) {
  // With no slots and a full watch list, byte 9 holds 255 and the count at 10 equals
  // kMaxPushWatchList.
  const std::vector<WireInstrument> full(kMaxPushWatchList, kFutures);
  const std::string packet = buildPushSubscription(0, {}, full);
  ASSERT_EQ(packet.size(), 12u + 7u * kMaxPushWatchList);
  EXPECT_EQ(static_cast<unsigned char>(packet[9]), 255u);
  EXPECT_EQ(getU(packet, 10, 2), kMaxPushWatchList);
  // One more would wrap byte 9 and the server would split the items wrongly.
  const std::vector<WireInstrument> tooLong(kMaxPushWatchList + 1, kFutures);
  EXPECT_EQ(buildPushSubscription(0, {}, tooLong), "");
}

TEST(RequestBuilderTest, ServerSortedListTypeStaysInItsRange) {
  // An empty request means descending, no big-order page and column 0, so the bare base 0x7000.
  // The highest type, 0x73FF, comes from both flags and column 0xFF.
  EXPECT_EQ(serverSortedListType({}), 0x7000);
  EXPECT_EQ(serverSortedListType({.ascending = true, .bigOrderPage = true, .column = 0xFF}), 0x73FF);
  EXPECT_EQ(serverSortedListType({.ascending = false, .bigOrderPage = true, .column = 0x40}), 0x7240);
}

TEST(RequestBuilderTest, RankingKindCodes) {
  // Kinds map to types out of letter order ('B' to 0x0804, 'C' to 0x0803). Kinds without a ranking
  // type, including the neighbours 0x3F and 'J', give nullopt.
  const std::vector<std::pair<uint8_t, std::optional<uint16_t>>> cases = {
      {0x40, 0x0801}, {'A', 0x0802}, {'B', 0x0804}, {'C', 0x0803}, {'D', std::nullopt},
      {'G', std::nullopt}, {'H', 0x0808}, {'I', 0x0809}, {'J', std::nullopt}, {0x3F, std::nullopt},
  };
  for (const auto& [kind, type] : cases) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(rankingRequestType(kind), type);
  }
}

// ---- Answers ---------------------------------------------------------------------------------

std::string serverMessagePacket() {
  // The header's count field is cut off and replaced by a 4-byte text length at 10, with the text
  // at 14. The serial 7 comes back as the message value.
  std::string p = header(kPktServerMessage, 7, 0);
  p.resize(10);
  p += hex("05 00 00 00") + "hello";
  return p;  // 19 bytes
}

std::string sortedListPacket() {
  // Type 0x7105 lies in the sorted-list range. The count 2 at 10 sizes two 7-byte instruments from
  // 12.
  return header(0x7105, 3, 2) + hex("11 36 30 30 30 30 30  30 05 00 00 00 00 00");  // 26 bytes
}

std::string twoIndexPacket() {
  std::string p = header(kPktTwoIndex, 9, 1);  // slot 1 at 10
  p += hex("02 00");                           // two minutes at 12
  // Each minute is a price and a cumulative volume, four little-endian bytes each: 60 4d 2f 00 is
  // 0x2F4D60 = 3100000.
  p += hex("60 4d 2f 00  39 30 00 00");        // 3100000, 12345
  p += hex("54 4f 2f 00  49 57 00 00");        // 3100500, 22345
  return p;                                    // 30 bytes
}

std::string rankingPacket() {
  // The header's count stays 0; the record count 2 sits at 12. Each record is a 7-byte instrument
  // plus 123 bytes, 130 in all, so the second starts at 14 + 130 = 144.
  std::string p = header(0x0802, 6, 0) + hex("02 00");
  p += std::string(kPufa.bytes()) + std::string(123, 'r');
  p += std::string(kShenzhen.bytes()) + std::string(123, 's');
  return p;  // 14 + 260 bytes
}

std::string ninePanelPacket() {
  std::string p = header(kPktNinePanelRanking, 7, 0);
  p.resize(10);
  // The ranking bit is at 10 and the count at 16. The 15-byte records (an instrument plus 8 bytes)
  // start at 18.
  p += hex("10 00 00 00  00 00  01 00");  // bit 16, two unused bytes, count 1
  p += std::string(kShenzhen.bytes()) + std::string(8, 'n');
  return p;  // 33 bytes
}

// Securities start-up data: exchange 0x1X with two entries in category 0 and one in category 5,
// exchange 0x2X with one in category 1; one 33-byte record of 0x1X and two of 0x2X.
std::string zqInitPacket() {
  // The fixed part is 274 bytes: the data time at 10, then the 0x2X block at 14 and the 0x1X block
  // at 138, each 124 bytes. A block is a trade date plus six 20-byte categories, each with its
  // entry count 2 bytes in. Record counts follow at 262 and 264, and two values at 266 and 270.
  std::string p = header(kPktZqInitData, 0, 0);
  p.resize(274, '\0');
  putU32(p, 10, 0x01020304);
  putU32(p, 14, 20240102);          // 0x2X trade date
  putU16(p, 14 + 4 + 20 + 2, 1);    // 0x2X category 1
  putU32(p, 138, 20240102);         // 0x1X trade date
  putU16(p, 138 + 4 + 2, 2);        // 0x1X category 0
  putU16(p, 138 + 4 + 100 + 2, 1);  // 0x1X category 5
  putU16(p, 262, 1);
  putU16(p, 264, 2);
  putU32(p, 266, 0xAABBCCDD);
  putU32(p, 270, 0x11223344);
  // The variable sections follow back to back: one 31-byte code entry per category entry (3 + 1 =
  // 4), three 12-byte supplementary records, then the 33-byte records counted at 262 and 264.
  p += std::string(4 * 31, 'E');  // 274..397
  p += std::string(3 * 12, 'S');  // 398..433
  p += std::string(33, 'A');      // 434..466
  p += std::string(2 * 33, 'B');  // 467..532
  return p;                       // 533 bytes
}

// Futures start-up data: N = 2, M = 1, K = 3, p0..p3 = 2, 1, 1, 1.
std::string qhInitPacket() {
  // Only the first ten header bytes are kept. N, M and K sit at 14, 16 and 18, with zero bytes to
  // 21. Then come N 49-byte, M 18-byte and K 10-byte records, so 22 + 98 + 18 + 30 = 168, where
  // p0..p3 begin.
  std::string p = header(kPktQhInit, 0, 0).substr(0, 10);
  p += hex("78 56 34 12  02 00  01 00  03 00  00 00");  // 10..21
  p += std::string(2 * 49, 'F');                         // 22..119
  p += std::string(18, 'M');                             // 120..137
  p += std::string(3 * 10, 'K');                         // 138..167
  p += hex("02 00 01 00 01 00 01 00");                   // 168..175
  p += std::string(2 * 46, 'P');                         // 176..267
  return p;                                              // 268 bytes
}

std::string qhUpdatePacket() {
  // Same start as the futures start-up packet, but with only a count at 14 and 49-byte records
  // from 22: 22 + 3 × 49 = 169.
  std::string p = header(kPktQhRecordUpdate, 0, 0).substr(0, 10);
  p += hex("44 33 22 11  03 00  00 00 00 00 00 00");  // time, count 3, unused to 21
  p += std::string(3 * 49, 'U');
  return p;  // 169 bytes
}

// One parser over one well-formed packet, with the counts that size its sections.
struct CountField {
  // Where a count lies in its packet, and whether it is 2 or 4 bytes wide.
  size_t offset;
  int width;
};
struct ParserCase {
  const char* name;
  std::string packet;
  // Reduces a parser's optional result to accepted or refused, so one loop can drive parsers with
  // different result types.
  std::function<bool(std::string_view)> accepts;
  std::vector<CountField> counts;
};

// The securities case also lists the 0x1X category-2 count at 184, which is zero in the packet.
// Raising it to 1 asks for a fifth 31-byte entry that the packet lacks.
std::vector<ParserCase> parserCases() {
  return {
      {"server message", serverMessagePacket(), [](std::string_view p) { return parseServerMessage(p).has_value(); },
       {{10, 4}}},
      {"sorted list", sortedListPacket(), [](std::string_view p) { return parseSortedListAnswer(p).has_value(); },
       {{10, 2}}},
      {"two-index", twoIndexPacket(), [](std::string_view p) { return parseTwoIndexAnswer(p).has_value(); },
       {{12, 2}}},
      {"ranking", rankingPacket(), [](std::string_view p) { return parseRankingAnswer(p).has_value(); }, {{12, 2}}},
      {"nine-panel ranking", ninePanelPacket(),
       [](std::string_view p) { return parseNinePanelRankingAnswer(p).has_value(); }, {{16, 2}}},
      {"securities start-up", zqInitPacket(), [](std::string_view p) { return parseZqInitLayout(p).has_value(); },
       {{14 + 4 + 20 + 2, 2}, {138 + 4 + 2, 2}, {138 + 4 + 40 + 2, 2}, {262, 2}, {264, 2}}},
      {"futures start-up", qhInitPacket(), [](std::string_view p) { return parseQhInitLayout(p).has_value(); },
       {{14, 2}, {16, 2}, {18, 2}, {168, 2}}},
      {"futures record update", qhUpdatePacket(),
       [](std::string_view p) { return parseQhRecordUpdate(p).has_value(); }, {{14, 2}}},
  };
}

TEST(AnswerParserTest, AcceptsExactSizeRejectsEveryShorterPacket) {
  for (const ParserCase& c : parserCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.accepts(c.packet));
    // Bytes beyond the last section are not the parser's concern.
    EXPECT_TRUE(c.accepts(c.packet + "xx"));
    // Every prefix, from zero bytes up to one byte short, must be refused.
    for (size_t n = 0; n < c.packet.size(); ++n) {
      // A copy of just n bytes, so the sanitizer sees any read beyond them.
      const std::string cut = c.packet.substr(0, n);
      // ASSERT stops at the first accepted prefix rather than also reporting every longer one.
      ASSERT_FALSE(c.accepts(cut)) << "accepted " << n << " of " << c.packet.size() << " bytes";
    }
  }
}

TEST(AnswerParserTest, RejectsCountsBeyondTheBytesPresent) {
  for (const ParserCase& c : parserCases()) {
    for (const CountField& field : c.counts) {
      SCOPED_TRACE(std::string(c.name) + " count at " + std::to_string(field.offset));
      // One more than the count asks for a record the packet does not hold. The all-ones value
      // must be refused too, however the parser multiplies it out.
      const uint32_t given = getU(c.packet, field.offset, field.width);
      std::string oneMore = c.packet;
      std::string huge = c.packet;
      if (field.width == 2) {
        putU16(oneMore, field.offset, static_cast<uint16_t>(given + 1));
        putU16(huge, field.offset, 0xFFFF);
      } else {
        putU32(oneMore, field.offset, given + 1);
        putU32(huge, field.offset, 0xFFFFFFFF);
      }
      EXPECT_FALSE(c.accepts(oneMore));
      EXPECT_FALSE(c.accepts(huge));
    }
  }
}

TEST(AnswerParserTest, RejectsOtherTypes) {
  // Each parser gets a type next to its own. The sorted list is tried on both sides of
  // 0x7000..0x77FF; the others get a type one step off or a sibling answer's type.
  const std::vector<std::pair<uint16_t, ParserCase>> cases = {
      {0x0C01, parserCases()[0]}, {0x6FFF, parserCases()[1]}, {0x7800, parserCases()[1]},
      {0x0D01, parserCases()[2]}, {0x0900, parserCases()[3]}, {0x0809, parserCases()[4]},
      {0x0101, parserCases()[5]}, {0x8106, parserCases()[6]}, {0x8101, parserCases()[7]},
  };
  for (const auto& [type, c] : cases) {
    SCOPED_TRACE(c.name);
    std::string packet = c.packet;
    // Only the type changes, so the refusal comes from the type check alone.
    putU16(packet, 0, type);
    EXPECT_FALSE(c.accepts(packet));
  }
}

TEST(AnswerParserTest, ServerMessageGivesValueLengthAndText) {
  const std::string packet = serverMessagePacket();
  const auto m = parseServerMessage(packet);
  ASSERT_TRUE(m);
  // The value is the header's serial, 7.
  EXPECT_EQ(m->value, 7);
  EXPECT_EQ(m->textLength, 5u);
  EXPECT_EQ(m->text, "hello");

  // An empty text is the session's to ignore, not a malformed packet.
  std::string empty = serverMessagePacket().substr(0, 14);
  putU32(empty, 10, 0);
  const auto e = parseServerMessage(empty);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->textLength, 0u);
  EXPECT_TRUE(e->text.empty());
}

TEST(AnswerParserTest, SortedListGivesInstruments) {
  const std::string packet = sortedListPacket();
  const auto a = parseSortedListAnswer(packet);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->instruments.count, 2u);
  // The run points into the packet rather than holding a copy, starting right after the count.
  EXPECT_EQ(a->instruments.bytes.data(), packet.data() + 12);
  EXPECT_EQ(a->instrument(0), kPufa);
  EXPECT_EQ(a->instrument(1).futuresIndex(), 5u);
  // An index past the count yields a default instrument.
  EXPECT_EQ(a->instrument(2), WireInstrument{});
  // Every type whose top five bits are 0x7000 is a list answer.
  for (uint16_t type : {0x7000, 0x73FF, 0x77FF}) {
    std::string p = packet;
    putU16(p, 0, type);
    EXPECT_TRUE(parseSortedListAnswer(p)) << type;
  }
}

TEST(AnswerParserTest, TwoIndexGivesSlotAndMinutes) {
  const std::string packet = twoIndexPacket();
  const auto a = parseTwoIndexAnswer(packet);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->slot, 1);
  ASSERT_EQ(a->minutes.count, 2u);
  EXPECT_EQ(a->minute(0).price, 3100000u);
  EXPECT_EQ(a->minute(0).cumulativeVolume, 12345u);
  EXPECT_EQ(a->minute(1).price, 3100500u);
  EXPECT_EQ(a->minute(1).cumulativeVolume, 22345u);
  // A minute past the count yields zeros.
  EXPECT_EQ(a->minute(2).price, 0u);
}

TEST(AnswerParserTest, RankingsGiveTheirRecords) {
  const std::string packet = rankingPacket();
  const auto single = parseRankingAnswer(packet);
  ASSERT_TRUE(single);
  ASSERT_EQ(single->records.count, 2u);
  EXPECT_EQ(single->records.record(1).substr(0, 7), kShenzhen.bytes());
  EXPECT_EQ(single->records.record(1).size(), 130u);
  EXPECT_EQ(single->records.record(1).data(), packet.data() + 144);
  // An index past the count gives an empty view.
  EXPECT_TRUE(single->records.record(2).empty());

  const std::string ninePacket = ninePanelPacket();
  const auto nine = parseNinePanelRankingAnswer(ninePacket);
  ASSERT_TRUE(nine);
  // Bit 16 is read from the four bytes at 10.
  EXPECT_EQ(nine->rankingBit, 16u);
  ASSERT_EQ(nine->records.count, 1u);
  EXPECT_EQ(nine->records.record(0), std::string(kShenzhen.bytes()) + "nnnnnnnn");
}

TEST(AnswerParserTest, CountedRecordsOfAPageAnswer) {
  // A big-order deal answer: count at 10, 13-byte records from 12.
  const std::string packet = header(kPktBigOrderDeals, 1, 2) + std::string(13, 'a') + std::string(13, 'b');
  const auto run = parseCountedRecords(packet, 10, 12, 13);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->record(1), std::string(13, 'b'));
  // 37 bytes is one short of 12 + 2 × 13 = 38, and offsets past the packet are refused as well.
  EXPECT_FALSE(parseCountedRecords(packet.substr(0, 37), 10, 12, 13));
  EXPECT_FALSE(parseCountedRecords(packet, 100, 12, 13));
  EXPECT_FALSE(parseCountedRecords(packet, 10, 100, 13));
  // A zero record size with a nonzero count never fits.
  EXPECT_FALSE(parseCountedRecords(packet, 10, 12, 0));
}

TEST(AnswerParserTest, SecuritiesStartupSections) {
  const std::string packet = zqInitPacket();
  const auto z = parseZqInitLayout(packet);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->dataTime, 0x01020304u);
  EXPECT_EQ(z->marketBlock2x.data(), packet.data() + 14);
  EXPECT_EQ(z->marketBlock1x.data(), packet.data() + 138);
  // A trade date plus six 20-byte categories: 4 + 120 = 124.
  EXPECT_EQ(z->marketBlock1x.size(), 124u);
  // The counts at 262 and 264 belong to 0x1X and 0x2X in that order, the reverse of the block
  // order.
  EXPECT_EQ(z->financialCount1x, 1);
  EXPECT_EQ(z->financialCount2x, 2);
  EXPECT_EQ(z->infoValue1, 0xAABBCCDDu);
  EXPECT_EQ(z->infoValue2, 0x11223344u);
  // Entry counts sum the categories: 0x1X has 2 + 1 = 3, and 0x2X has 1.
  EXPECT_EQ(z->entryCount1x, 3u);
  EXPECT_EQ(z->entryCount2x, 1u);

  struct Section {
    const char* name;
    RecordRun run;
    size_t offset;
    uint32_t count;
    char fill;
  };
  const std::vector<Section> sections = {
      {"code entries", z->codeEntries, 274, 4, 'E'},
      {"supplementary", z->supplementary, 398, 3, 'S'},
      {"0x1X records", z->financial1x, 434, 1, 'A'},
      {"0x2X records", z->financial2x, 467, 2, 'B'},
  };
  for (const Section& s : sections) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.run.count, s.count);
    EXPECT_EQ(s.run.bytes.data(), packet.data() + s.offset);
    EXPECT_EQ(s.run.bytes, std::string(s.run.bytes.size(), s.fill));
  }
}

TEST(AnswerParserTest, SecuritiesStartupCountsSummingBeyondThePacket) {
  // Every category of both exchanges claims 0xFFFF entries: 786 420 entries of 31 bytes.
  std::string packet = zqInitPacket();
  for (size_t block : {14u, 138u}) {
    for (size_t category = 0; category < 6; ++category) putU16(packet, block + 4 + category * 20 + 2, 0xFFFF);
  }
  // At 31 bytes each, that is 24379020 bytes, far beyond the 533 present, so the total must not
  // wrap into something that fits.
  EXPECT_FALSE(parseZqInitLayout(packet));

  // Moving one entry between exchanges keeps the total and the packet valid.
  std::string moved = zqInitPacket();
  // 0x1X category 5 drops to 0 and 0x2X category 1 rises to 2, so every section keeps its size.
  putU16(moved, 138 + 4 + 100 + 2, 0);
  putU16(moved, 14 + 4 + 20 + 2, 2);
  const auto z = parseZqInitLayout(moved);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->entryCount1x, 2u);
  EXPECT_EQ(z->entryCount2x, 2u);
}

TEST(AnswerParserTest, FuturesStartupSections) {
  const std::string packet = qhInitPacket();
  const auto q = parseQhInitLayout(packet);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->dataTime, 0x12345678u);
  // p0..p3, read from 168, are 2, 1, 1 and 1.
  EXPECT_EQ(q->pzParamCount, 2);
  EXPECT_EQ(q->firstRunSize, 1);
  EXPECT_EQ(q->fixedRangeSize, 1);
  EXPECT_EQ(q->extendedRangeSize, 1);

  struct Section {
    const char* name;
    RecordRun run;
    size_t offset;
    uint32_t count;
    size_t recordSize;
    char fill;
  };
  const std::vector<Section> sections = {
      {"futures records", q->futuresRecords, 22, 2, 49, 'F'},
      {"market descriptors", q->marketDescriptors, 120, 1, 18, 'M'},
      {"variety records", q->pzRecords, 138, 3, 10, 'K'},
      {"product parameters", q->pzParams, 176, 2, 46, 'P'},
  };
  for (const Section& s : sections) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.run.count, s.count);
    EXPECT_EQ(s.run.recordSize, s.recordSize);
    EXPECT_EQ(s.run.bytes.data(), packet.data() + s.offset);
    EXPECT_EQ(s.run.bytes, std::string(s.count * s.recordSize, s.fill));
  }

  // No parameters: the packet ends right after p0..p3.
  std::string noParams = packet.substr(0, 176);
  // p0 = 0 asks for no parameter records, so 176 bytes are enough.
  putU16(noParams, 168, 0);
  const auto bare = parseQhInitLayout(noParams);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->pzParams.count, 0u);
  EXPECT_TRUE(bare->pzParams.bytes.empty());
}

TEST(AnswerParserTest, FuturesRecordUpdate) {
  const std::string packet = qhUpdatePacket();
  const auto u = parseQhRecordUpdate(packet);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->dataTime, 0x11223344u);
  ASSERT_EQ(u->futuresRecords.count, 3u);
  EXPECT_EQ(u->futuresRecords.bytes.data(), packet.data() + 22);
  // The third 49-byte record ends exactly at the packet's 169th byte.
  EXPECT_EQ(u->futuresRecords.record(2), std::string(49, 'U'));
}

// ---- Routing ---------------------------------------------------------------------------------

TEST(PacketRouteTest, BoundariesOfEveryRange) {
  using R = PacketRoute;
  // Tested boundaries: titles at 0x0A01..0x0A02, text at 0x0A04 and 0x6A08, company info at
  // 0x0B10..0x0B1F, and the text window at 0x0B40..0x0B5F. Leg answers at 0xC900..0xC9FF sit
  // between ignored types, and 0xDFFF is a program update. The other tested types from 0x9001 up
  // are ignored, while the rest go to the start-up and page handler.
  const std::vector<std::pair<uint16_t, PacketRoute>> cases = {
      {0x0000, R::StartupAndPage},  {0x0102, R::StartupAndPage}, {0x8101, R::StartupAndPage},
      {0x8106, R::StartupAndPage},  {0x04FF, R::StartupAndPage}, {0x0500, R::QuotePush},
      {0x0501, R::StartupAndPage},  {0x0A00, R::StartupAndPage}, {0x0A01, R::NewsTitles},
      {0x0A02, R::NewsTitles},      {0x0A03, R::StartupAndPage}, {0x0A04, R::NewsText},
      {0x0A05, R::StartupAndPage},  {0x6A07, R::StartupAndPage}, {0x6A08, R::NewsText},
      {0x6A09, R::StartupAndPage},  {0x0B0F, R::StartupAndPage}, {0x0B10, R::CompanyInfo},
      {0x0B1F, R::CompanyInfo},     {0x0B20, R::StartupAndPage}, {0x0B3F, R::StartupAndPage},
      {0x0B40, R::NewsTextWindow},  {0x0B5F, R::NewsTextWindow}, {0x0B60, R::StartupAndPage},
      {0x0BFF, R::StartupAndPage},  {0x0C00, R::ServerMessage},  {0x0C01, R::StartupAndPage},
      {0x0CDF, R::StartupAndPage},  {0x0CE0, R::Ignored},        {0x0CE1, R::StartupAndPage},
      {0x9000, R::StartupAndPage},  {0x9001, R::Ignored},        {0xDFFE, R::Ignored},
      {0xDFFF, R::ProgramUpdate},   {0xE000, R::Ignored},        {0xFFFF, R::Ignored},
      {0xC8FF, R::Ignored},         {0xC900, R::LegAnswer},      {0xC9FF, R::LegAnswer},
      {0xCA00, R::Ignored},         {0x4908, R::StartupAndPage},
  };
  for (const auto& [type, route] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(routeOf(type), route);
    // isPageAnswerType agrees with the route: it is true just for StartupAndPage.
    EXPECT_EQ(isPageAnswerType(type), route == R::StartupAndPage);
  }
}

TEST(PacketRouteTest, SortedListAnswerTypes) {
  const std::vector<std::pair<uint16_t, bool>> cases = {
      {0x6FFF, false}, {0x7000, true}, {0x73FF, true}, {0x7400, true}, {0x77FF, true}, {0x7800, false},
  };
  // The list range is 0x7000..0x77FF; the types just outside it are not list answers.
  for (const auto& [type, isList] : cases) EXPECT_EQ(isSortedListAnswerType(type), isList) << type;
}

}  // namespace
}  // namespace qz
