#pragma once
// The server side of a quote board's server-sorted list (0x7000 descending, 0x7100 ascending;
// + 0x0200 on big-order pages; the low byte the catalogue position to rank by): the list named
// by the request's selector items (a futures market, or a securities market byte) ranked by
// the current simulated quotes. The answer carries the whole ranked list; the rows the board
// shows (the parameter item's first row and row count) are what it is pushed from then on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_market.h"

namespace qz {

struct SortedListReply {
  std::string answer;                  // type, serial and view of the request; count at 10
  std::vector<InstrumentRef> visible;  // the rows the board shows now
};

inline bool isSortedListRequestType(uint16_t type) { return type >= 0x7000 && type <= 0x73FF; }

// nullopt when the request is malformed (counts that do not fit, no parameter item).
std::optional<SortedListReply> answerSortedList(const SimulatedMarket& market, std::string_view request,
                                                std::string& note);

// A board's list insertion (0x0310 before a row, 0x0311 at the end): the row code names the
// target row's instrument (futures index + 10000, exchange 0x1X index, exchange 0x2X index minus
// the 0x1X count + 5000, -2 at the end), then the negated scroll offset and the instrument. It
// needs no answer; the board asks for its rows again afterwards.
struct ListInsertion {
  bool append = false;
  int16_t rowCode = 0;
  int16_t scrollOffset = 0;            // as the board scrolled (the wire carries it negated)
  std::optional<InstrumentRef> target;  // the instrument the row code names (none when appending)
  InstrumentRef instrument;
};
// nullopt when malformed: wrong length or count, an unknown instrument or row code, or a type
// that does not match the row code.
std::optional<ListInsertion> parseListInsertion(const SimulatedMarket& market, std::string_view request,
                                                std::string& note);

// The value the server ranks an instrument by for a catalogue position.
double rankValue(const SimulatedMarket& market, const InstrumentRef& ref, int position);

}  // namespace qz
