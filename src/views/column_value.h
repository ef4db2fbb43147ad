#pragma once
// The value of a catalogue column for one instrument: the text a board cell shows (a marker
// character first: '+' above the comparison value, ' ' equal, '-' below, drawn as the cell's
// colour), and the number the board sorts by. One function serves every column type, for
// securities, indices and futures alike.
#include <cstdint>
#include <string>

#include "market/code_records.h"
#include "views/column_catalogue.h"

namespace qz {

class CodeTables;

inline constexpr const char* kNoPermissionText = " 无权限";
// The sort value of a ratio that cannot be computed.
inline constexpr double kNoRatioSortValue = 3.4028235e38;

struct CellValue {
  std::string text;      // UTF-8, marker first (empty when the column does not apply)
  double sortValue = 0;  // the column value as a real number
  bool hasMarker() const { return !text.empty(); }
  char marker() const { return text.empty() ? ' ' : text[0]; }
  // The text as drawn: without its marker.
  std::string shown() const { return text.size() > 1 ? text.substr(1) : std::string(); }
};

// What the column values need beyond the tables.
struct ColumnEnvironment {
  double exchangeRate = 1.0;  // for price-earnings of market bytes 0x12 and 0x22
};

// The number text of a real-valued column: the same rule as the integer one, with `decimals`
// decimals; a magnitude below 1e-7 or above 3.4028234663852884e25 counts as 0.
std::string realNumberText(double value, double comparison, int decimals);

// `ref` is resolved against the tables (its index hint is refreshed). An instrument that cannot
// be found gives empty text.
CellValue columnValue(const ColumnDef& column, const CodeTables& tables, CodeRef& ref,
                      const ColumnEnvironment& environment = {});

// The name a board shows for an instrument, as GBK bytes without trailing blanks: its short name,
// or, for the options and combinations the server sends without one (only the fixed range carries
// short names), their instrument text (the id, and a combination's legs that follow it). Empty
// when the instrument cannot be found.
std::string instrumentNameGbk(const CodeTables& tables, CodeRef& ref);
// The same as UTF-8 (board titles, the name column).
std::string instrumentName(const CodeTables& tables, CodeRef& ref);

// Price divisor and decimals of an instrument (securities by category, futures by their own
// decimals); divisor 0 when it cannot be found.
struct PriceScale {
  int64_t divisor = 0;
  int decimals = 2;
};
PriceScale priceScaleOf(const CodeTables& tables, const CodeRef& ref);

}  // namespace qz
