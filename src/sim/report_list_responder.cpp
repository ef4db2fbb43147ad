/*
 * Answers the terminal's sorted-list requests and parses its list-insertion requests against the
 * simulated market. rankValue turns a sort position into a number computed from one instrument's
 * quote words. answerSortedList gathers the instruments of each requested market, sorts them by
 * that number, writes the reply and keeps the rows inside the requested window. parseListInsertion
 * checks a fixed-size packet and resolves both the inserted instrument and the row it goes before.
 * Both functions set `note` to a log line, whether they succeed or fail.
 */
#include "sim/report_list_responder.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_reader.h"
#include "quote/packet_header.h"
#include "sim/server_packets.h"

namespace qz {

namespace {

// One list item: a market byte followed by six bytes that hold a security code or a futures index.
constexpr size_t kItemSize = 7;
// Upper bound on the header's item count; the count includes the leading item, which carries the
// window rather than a market.
constexpr size_t kMaxListItems = 64;

// Word n of the terminal's quote record from the push field values.
int64_t word(const SimQuote& q, int n, bool futures) {
  // Words 5..30 map to fields 1..26 (word n is field n-4). Words 1..4 come from fields 31, 27, 28
  // and 29. Word 31 comes from field 30 for futures only. Any other word is 0.
  if (n >= 5 && n <= 30) return static_cast<int32_t>(q.field[static_cast<size_t>(n - 4)]);
  switch (n) {
    case 1: return static_cast<int32_t>(q.field[31]);
    case 2: return static_cast<int32_t>(q.field[27]);
    case 3: return static_cast<int32_t>(q.field[28]);
    case 4: return static_cast<int32_t>(q.field[29]);
    case 31: return futures ? static_cast<int32_t>(q.field[30]) : 0;
    default: return 0;
  }
}

}  // namespace

double rankValue(const SimulatedMarket& market, const InstrumentRef& ref, int position) {
  const SimQuote& q = market.quote(ref);
  const bool f = ref.futures;
  const auto W = [&](int n) { return static_cast<double>(word(q, n, f)); };
  // Futures measure change from word 26 and securities from their previous close. A zero reference
  // falls back to word 8, so position 43 then yields 0.
  double reference = f ? W(26) : static_cast<double>(market.universe().securities()[ref.index].previousClose);
  if (reference == 0) reference = W(8);
  switch (position) {
    case 1: return W(2);
    case 2: return W(3);
    case 4: return W(5);
    case 5: return W(6);
    case 6: return W(7);
    case 7: return W(8);
    case 8: return W(9);
    case 9: return W(10);
    case 10: return W(11);
    case 11: return W(12);
    case 16: return W(17);
    case 17: return W(18);
    case 32: return f ? W(23) : 0;
    case 33: return f ? W(26) : 0;
    case 34: return f ? W(24) : 0;
    // Positions 36 and 38 split word 9 in two; W9=100, W23=30, W24=10 gives 60 and 40.
    case 36: return f ? (W(9) + W(23) - W(24)) / 2 : 0;
    case 38: return f ? (W(9) - W(23) + W(24)) / 2 : 0;
    case 41: return f ? W(15) : (W(9) == 0 ? 0 : W(10) / W(9));
    case 42: return W(8) == 0 ? 0 : W(8) - reference;
    case 44: return f ? W(23) - W(24) : 0;
    case 48: return W(12) - W(18);
    // With W12=300 and W18=100 this gives (300-100)*100/400 = 50.
    case 47: return W(12) + W(18) == 0 ? 0 : (W(12) - W(18)) * 100.0 / (W(12) + W(18));
    case 53: return reference == 0 ? 0 : (W(6) - W(7)) * 100.0 / reference;
    case 43:
    // Position 43 and every unlisted position give the percent change of word 8 from the
    // reference: W8=1050 with reference 1000 gives 5. The result is 0 when either value is zero.
    default: return (W(8) == 0 || reference == 0) ? 0 : (W(8) - reference) * 100.0 / reference;
  }
}

std::optional<ListInsertion> parseListInsertion(const SimulatedMarket& market, std::string_view request,
                                                std::string& note) {
  constexpr size_t kInsertionSize = kPacketHeaderSize + 4 + kItemSize;
  const auto header = readPacketHeader(request);
  if (!header || request.size() != kInsertionSize || header->count != 1) {
    note = "not a 19-byte insertion with count 1";
    return std::nullopt;
  }
  ByteReader reader(request);
  reader.seek(kPacketHeaderSize);
  ListInsertion out;
  out.rowCode = static_cast<int16_t>(reader.u16());
  // The second word is read as signed and negated, so a wire value of 3 becomes a scroll offset of
  // -3.
  out.scrollOffset = static_cast<int16_t>(-static_cast<int32_t>(static_cast<int16_t>(reader.u16())));
  const auto wire = WireInstrument::fromBytes(request.substr(kPacketHeaderSize + 4, kItemSize));
  const auto instrument = wire ? market.resolve(*wire) : std::nullopt;
  if (!instrument) {
    note = "unknown instrument";
    return std::nullopt;
  }
  out.instrument = *instrument;
  out.append = header->type == 0x0311;
  // Type 0x0311 means append and requires row code -2; any other type must not use -2.
  if (out.append != (out.rowCode == -2)) {
    note = "row code " + std::to_string(out.rowCode) + " does not fit the type";
    return std::nullopt;
  }
  if (!out.append) {
    const MarketUniverse& u = market.universe();
    size_t count1x = 0;
    // Counts the securities whose market's high nibble is 1; row codes 0..4999 index these, and
    // codes from 5000 index the securities after them.
    for (const SecurityInfo& s : u.securities()) count1x += (s.market >> 4) == 1 ? 1 : 0;
    // With 40 such securities, code 5003 targets security #43 and code 10002 targets futures #2.
    // Negative codes and codes past the tables match no range and are rejected below.
    const int code = out.rowCode;
    // The securities table holds the 0x1X entries first, as the terminal's does.
    if (code >= 10000 && static_cast<size_t>(code - 10000) < u.futures().size())
      out.target = InstrumentRef{true, static_cast<uint32_t>(code - 10000)};
    else if (code >= 5000 && code < 10000 && count1x + static_cast<size_t>(code - 5000) < u.securities().size())
      out.target = InstrumentRef{false, static_cast<uint32_t>(count1x + static_cast<size_t>(code - 5000))};
    else if (code >= 0 && code < 5000 && static_cast<size_t>(code) < count1x)
      out.target = InstrumentRef{false, static_cast<uint32_t>(code)};
    if (!out.target) {
      note = "row code " + std::to_string(code) + " names no instrument";
      return std::nullopt;
    }
  }
  // Reads, for example, "insert security #7 before futures #2, scrolled by -3".
  note = (out.append ? std::string("append ") : "insert ") + (out.instrument.futures ? "futures #" : "security #") +
         std::to_string(out.instrument.index) +
         (out.target ? std::string(" before ") + (out.target->futures ? "futures #" : "security #") +
                           std::to_string(out.target->index)
                     : std::string(" at the end")) +
         ", scrolled by " + std::to_string(out.scrollOffset);
  return out;
}

std::optional<SortedListReply> answerSortedList(const SimulatedMarket& market, std::string_view request,
                                                std::string& note) {
  const auto header = readPacketHeader(request);
  if (!header || header->count == 0 || header->count > kMaxListItems) {
    note = "bad item count";
    return std::nullopt;
  }
  if (request.size() < kPacketHeaderSize + kItemSize * header->count) {
    note = "items beyond the packet";
    return std::nullopt;
  }
  ByteReader reader(request);
  // The first item skips its market byte and holds the window: the first visible rank, then the
  // number of rows.
  reader.seek(kPacketHeaderSize + 1);
  const uint16_t first = reader.u16();
  const uint16_t rows = reader.u16();
  // The type's low byte picks the rankValue position, and bit 0x0100 selects ascending order.
  const int position = header->type & 0xFF;
  const bool ascending = (header->type & 0x0100) != 0;

  std::vector<InstrumentRef> list;
  const MarketUniverse& u = market.universe();
  // Each later item contributes only its market byte. From 0x30 upward it adds that market's
  // futures, leaving out options and combinations; below 0x30 its two nibbles pick a securities
  // category. A repeated market lists its instruments twice.
  for (size_t i = 1; i < header->count; ++i) {
    const uint8_t m = static_cast<uint8_t>(request[kPacketHeaderSize + kItemSize * i]);
    if (m >= 0x30) {
      for (size_t f = 0; f < u.futures().size(); ++f) {
        const FuturesInfo& info = u.futures()[f];
        if (info.market != m || info.role == FuturesRole::Option || info.role == FuturesRole::Combination) continue;
        list.push_back(InstrumentRef{true, static_cast<uint32_t>(f)});
      }
    } else {
      const auto [start, count] = u.category(m & 0xF0, m & 0x0F);
      for (size_t s = start; s < start + count; ++s) list.push_back(InstrumentRef{false, static_cast<uint32_t>(s)});
    }
  }
  std::vector<std::pair<double, InstrumentRef>> keyed;
  keyed.reserve(list.size());
  for (const InstrumentRef& r : list) keyed.emplace_back(rankValue(market, r, position), r);
  // A stable sort keeps the gathering order among equal values, so ties stay in category order.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return ascending ? a.first < b.first : a.first > b.first;
  });

  SortedListReply reply;
  reply.answer.assign(kPacketHeaderSize + kItemSize * keyed.size(), '\0');
  writePacketHeader(reply.answer, QuotePacketHeader{header->type, 0, 0, 0, static_cast<uint16_t>(keyed.size())});
  mirrorRequest(reply.answer, request);
  for (size_t i = 0; i < keyed.size(); ++i) {
    const InstrumentRef& r = keyed[i].second;
    char* item = reply.answer.data() + kPacketHeaderSize + kItemSize * i;
    // Futures items carry a 4-byte index in host byte order. Securities carry up to six code
    // bytes, and the zero-filled answer pads shorter codes.
    if (r.futures) {
      item[0] = static_cast<char>(u.futures()[r.index].market);
      const uint32_t index = r.index;
      std::memcpy(item + 1, &index, 4);
    } else {
      const SecurityInfo& s = u.securities()[r.index];
      item[0] = static_cast<char>(s.market);
      std::memcpy(item + 1, s.code.data(), std::min<size_t>(6, s.code.size()));
    }
    // With first 10 and rows 5, ranks 10..14 become the visible rows.
    if (i >= first && i < static_cast<size_t>(first) + rows) reply.visible.push_back(r);
  }
  note = std::to_string(keyed.size()) + " rows ranked by position " + std::to_string(position) +
         (ascending ? " ascending" : " descending");
  return reply;
}

}  // namespace qz
