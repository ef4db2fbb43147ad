#pragma once
// The compound-field columns of one board: which rows have an association (by instrument key,
// or by variety for "全部合约"), one column per field number of those associations, the day bars
// of each associated instrument (asked from the quote server for the rows shown) and the cell
// values. A value is worked out again when the row's quote, a relative contract's quote, the
// bars or the associations changed since it was last computed, so a push shows values of the
// pushed quote and a cell never keeps a number its inputs no longer give. A field that cannot be
// computed shows " －" (the reason is in the diagnostic log and in reason()). The relative
// contracts' day bars are asked for with the rows' and laid out on the row's days as the
// formula's legs (kCompoundLegOfSlot); a field reading a leg without bars shows " －".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "former/compound_field_file.h"
#include "market/code_records.h"
#include "views/column_catalogue.h"
#include "views/column_value.h"

namespace qz {

class CodeTables;
class CompoundFieldCalculator;
class KLineHistory;

// Catalogue positions from here on are compound columns: kCompoundColumnBase + column index.
inline constexpr int kCompoundColumnBase = 10000;
inline constexpr const char* kCompoundNoValue = " －";
// Day bars asked for per instrument.
inline constexpr int kCompoundBars = 250;

class CompoundBoardColumns {
 public:
  CompoundBoardColumns(CompoundFieldFile& file, CompoundFieldCalculator& calculator, CodeTables& tables);
  ~CompoundBoardColumns();

  // The rows of the board: matches them against the associations and lays out the columns.
  void setRows(const std::vector<CodeRef>& rows);
  // Whether the associations changed since setRows (the board then calls setRows again).
  bool stale() const { return m_revision != m_file.revision(); }
  const std::vector<ColumnDef>& columns() const { return m_columns; }
  bool anyAssociated() const { return !m_rowAssociation.empty(); }

  // The bar requests for rows first..end-1 whose instrument has none yet; `serial` gives the first
  // serial, `send` sends a packet.
  void requestBars(const std::vector<CodeRef>& rows, size_t first, size_t end, const std::function<uint16_t()>& serial,
                   const std::function<bool(std::string)>& send, int64_t now);
  // A bar answer: true when it belonged to one of the instruments.
  bool onAnswer(const std::string& packet, int64_t now);

  // The cell of a compound column for an instrument (empty text when it has no such field).
  CellValue value(const ColumnDef& column, CodeRef& ref);
  // Why the cell shows " －" (UTF-8), empty otherwise.
  std::string reason(const ColumnDef& column, CodeRef& ref);

 private:
  struct Instrument;
  struct Leg;
  Instrument* instrumentOf(CodeRef& ref);
  // The series of a relative contract (shared by the rows whose associations name it).
  Leg& legOf(const FmFldSlot& slot);
  static std::string legKey(const FmFldSlot& slot);
  void recompute(Instrument& inst, CodeRef& ref);

  CompoundFieldFile& m_file;
  CompoundFieldCalculator& m_calculator;
  CodeTables& m_tables;
  uint32_t m_revision = 0;
  uint16_t m_serial = 0;
  std::vector<ColumnDef> m_columns;
  std::vector<uint16_t> m_fieldNumbers;  // per column
  std::map<std::string, size_t> m_rowAssociation;  // instrument key (7 bytes) -> association
  std::map<std::string, std::unique_ptr<Instrument>> m_instruments;
  std::map<std::string, std::unique_ptr<Leg>> m_legs;  // instrument key and series selector
};

}  // namespace qz
