#pragma once
// What the ranking pages, the big-order detail page and the two-index page need from the
// terminal: the code tables and quote store, the board columns, the quote session's request
// sending and serial counter, the seconds clock, the big-order type in force and the current
// selection of the navigation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "market/code_records.h"
#include "platform/message_loop.h"

namespace qz {

class CodeTables;
class ColumnCatalogue;
class HeaderSets;

struct SpecialPageServices {
  CodeTables* tables = nullptr;
  const ColumnCatalogue* catalogue = nullptr;  // the board columns (ranking pages)
  const HeaderSets* headerSets = nullptr;
  // Sends a request for `page`; false when nothing went out.
  std::function<bool(std::string packet, WindowHandle page)> sendRequest;
  std::function<uint16_t()> nextSerial;
  std::function<int64_t()> now;        // the seconds clock
  std::function<int()> bigOrderType;   // the big-order type in force (0..5)
  // Makes an instrument the current selection, as a board row chosen with Enter does.
  std::function<void(const CodeRef&)> selectInstrument;
  // The two main indexes of the two-index page (slot 0 exchange 0x1X, slot 1 exchange 0x2X).
  std::function<std::optional<CodeRef>(int slot)> mainIndex;
};

}  // namespace qz
