#pragma once
// How quote tables and list tables take their colours from the palette and the display settings:
// backgrounds, the alternate row fill, grid lines and the colour of a value cell (its marker, the
// simple style, and the change highlight).
#include <cstddef>
#include <optional>

#include "app/sys_control.h"

namespace qz {

// Quote-board tables (the report pages) highlight changes and use colour 87; the other tables are
// list tables on colour 1.
enum class TableKind : uint8_t { QuoteBoard, List };

struct CellColours {
  Colour text = 0;
  std::optional<Colour> fill;  // drawn under the text when set
};

Colour tableBackground(const CSysControl& sys, TableKind kind);
// The fill of row `row` (counted from 0) where it differs from the table background: every second
// row of a quote board with "OddEvenBackDiff" on, in colour 82 when that is not the background.
std::optional<Colour> alternateRowFill(const CSysControl& sys, TableKind kind, size_t row);
// Grid lines of list tables by the "Grid" setting (quote boards draw none).
bool drawsRowLines(const CSysControl& sys, TableKind kind);
bool drawsColumnLines(const CSysControl& sys, TableKind kind);
// A value cell: `marker` is '+', ' ' or '-' (its value above, equal to or below its comparison
// value; any other marker reads as equal); `highlighted` says the row changed in the last two
// seconds (only quote boards track that).
CellColours valueCellColours(const CSysControl& sys, TableKind kind, char marker, bool highlighted);

}  // namespace qz
