#pragma once
// The rows of a board and the list selector that lets the server rank the same list: the
// main contract of every futures variety, the contracts of one futures market, all securities
// of one market byte. Also the sort classification of catalogue positions.
#include <cstdint>
#include <string>
#include <vector>

#include "market/code_records.h"
#include "quote/packets.h"

namespace qz {

class CodeTables;

// Block numbers with a page style of their own.
inline constexpr int kOptionListBlock = 88;
inline constexpr int kCombinationListBlock = 94;

enum class BoardStyle : uint8_t { Plain, OptionList, CombinationList };

struct BoardList {
  std::vector<CodeRef> rows;
  std::vector<WireInstrument> selectors;  // 7-byte items; empty: the server cannot rank it
  std::string title;                          // UTF-8
  int block = -1;          // the block the list shows ("BlkTitle" keys), -1 for none
  uint8_t market = 0;      // the block's market byte (option and combination menus by exchange)
  bool editable = false;   // a user block: Delete removes rows, Enter inserts a picked instrument
  std::string blockStem;   // the block file of a user-block list
  bool optionPairs = false;  // options in call/put pairs after their underlying

  BoardStyle style() const {
    return block == kOptionListBlock        ? BoardStyle::OptionList
           : block == kCombinationListBlock ? BoardStyle::CombinationList
                                            : BoardStyle::Plain;
  }
};

// The built-in boards of the "报价" menu, through the selectors of BoardListBuilder with a title:
// "A" the main contract of every variety of `market` (0 = every market below 0x40); "J" the
// contracts of a futures market; "b" every securities entry of a market byte.
BoardList mainContractsList(const CodeTables& tables, uint8_t market, int64_t now = 0);
BoardList futuresMarketList(const CodeTables& tables, uint8_t market, int64_t now = 0);
BoardList securitiesMarketList(const CodeTables& tables, uint8_t market);

// How a board sorts by a catalogue position.
enum class SortClass {
  None,         // cannot be sorted: the sort is cleared
  Local,        // sorted at once with the values in the store (flag 0x10)
  Server,       // ranked by the server (0x20)
  AllRowsLocal  // all rows requested, then sorted locally (0x20 with 0x80)
};
SortClass classifySort(int position, size_t rowCount, bool hasSelector);

// Sort flags of a board.
namespace SortFlags {
constexpr uint8_t kDescending = 0x01;
constexpr uint8_t kAscending = 0x02;
constexpr uint8_t kLocalOnce = 0x10;
constexpr uint8_t kServer = 0x20;
constexpr uint8_t kApplied = 0x40;
constexpr uint8_t kAllRows = 0x80;
}  // namespace SortFlags

// Positions with a sort rule of their own.
inline constexpr int kSortByName = 0x28;
inline constexpr int kSortByKey = 0x40;

}  // namespace qz
