#pragma once
// Compound fields ("复合字段"): formula outputs shown as extra board columns for one instrument.
// An association names an instrument ("合约A", optionally three relative contracts) and up to five
// fields, each a formula, one of its output lines, parameter values and decimals. FmFld.dat holds
// the associations back to back, FmFldBlk.dat the block numbers of the boards that show them
// (layouts in docs/compound-fields.md).
//
// What comes from the files is checked before use: a trailing partial record is dropped, a
// parameter count above six ends the record's field list there, names are cut at their width,
// decimals beyond 9 mean "not given", and a series selector above 6 other than 255 reads as 0.
// Both files are written through a temporary file, each only when it changed during the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

inline constexpr const char* kCompoundFieldFile = "FmFld.dat";
inline constexpr const char* kCompoundBlockFile = "FmFldBlk.dat";
inline constexpr size_t kCompoundSlots = 4;
inline constexpr size_t kCompoundFieldsMax = 5;
inline constexpr size_t kCompoundParamsMax = 6;
inline constexpr uint8_t kCompoundAllContracts = 255;  // "全部合约"
inline constexpr uint8_t kCompoundMaxSeries = 6;       // "C1".."C6"
inline constexpr uint8_t kCompoundDecimalsNotGiven = 255;
inline constexpr uint8_t kCompoundDecimalsMax = 9;

// One instrument of an association: its 7-byte key, its code-table index (a hint: checked
// against the key before use) and the series selector (0 the contract itself, 1..6 "C1".."C6",
// 255 every contract of the variety). All zero: empty, and the end of the list.
struct QZ_PACKED FmFldSlot {
  unsigned char key[7] = {};
  uint16_t tableIndex = 0;
  uint8_t selector = 0;

  bool empty() const;
  std::string_view keyBytes() const { return {reinterpret_cast<const char*>(key), sizeof key}; }
  void setKey(std::string_view key7);
  // The selector as shown: a stored value above 6 other than 255 is 0.
  uint8_t shownSelector() const {
    return selector <= kCompoundMaxSeries || selector == kCompoundAllContracts ? selector : 0;
  }
};
static_assert(sizeof(FmFldSlot) == 10);

// One field: formula name, output line ("field name"), parameters, decimals and field number.
struct QZ_PACKED FmFldDefinition {
  char formula[9] = {};
  char field[17] = {};
  uint8_t paramCount = 0;
  float params[kCompoundParamsMax] = {};
  uint8_t decimals = kCompoundDecimalsNotGiven;
  uint16_t fieldNumber = 0;
  uint8_t unused[8] = {};  // the last two bytes of the fifth definition are the record's tag

  bool empty() const { return formula[0] == '\0'; }
  std::string formulaName() const;  // GBK, without padding
  std::string fieldName() const;    // GBK, without padding
  void setFormulaName(std::string_view gbk);
  void setFieldName(std::string_view gbk);
  // A definition of `formula`'s output line `field` with its parameters (at most six are kept).
  static FmFldDefinition make(std::string_view formula, std::string_view field, const std::vector<float>& params = {},
                              uint8_t decimals = kCompoundDecimalsNotGiven);
};
static_assert(sizeof(FmFldDefinition) == 62);

struct QZ_PACKED FmFldRecord {
  FmFldSlot instruments[kCompoundSlots] = {};
  uint16_t stamps[3] = {};  // quote generations of slots 1..3 last seen (run time only)
  FmFldDefinition fields[kCompoundFieldsMax] = {};

  // The record's 16-bit tag at offset 354, inside the fifth definition's unused bytes.
  uint16_t tag() const;
  void setTag(uint16_t value);
  // Slots up to the first empty one, and definitions up to the first empty one.
  size_t slotCount() const;
  size_t fieldCount() const;
};
static_assert(sizeof(FmFldRecord) == 356);
static_assert(offsetof(FmFldRecord, stamps) == 40);
static_assert(offsetof(FmFldRecord, fields) == 46);

// A board column: a field number and the field name it shows.
struct CompoundColumn {
  uint16_t fieldNumber = 0;
  std::string fieldName;  // GBK
};

class CompoundFieldFile {
 public:
  // Reads both files from `folder`; missing files give no associations or blocks. Problems of
  // the stored bytes go to the diagnostic log and are listed in problems().
  void load(const std::filesystem::path& folder);
  // Writes each file that changed since it was loaded (atomically). False when a write failed.
  bool save();
  const std::vector<std::string>& problems() const { return m_problems; }
  const std::filesystem::path& folder() const { return m_folder; }

  // The checked forms of the stored bytes (public for tests and the docs' reader).
  static std::vector<FmFldRecord> parseRecords(std::string_view bytes, std::vector<std::string>* problems = nullptr);
  static std::vector<int32_t> parseBlocks(std::string_view bytes);
  static std::string recordBytes(const std::vector<FmFldRecord>& records);
  static std::string blockBytes(const std::vector<int32_t>& blocks);

  const std::vector<FmFldRecord>& records() const { return m_records; }
  const std::vector<int32_t>& blocks() const { return m_blocks; }
  bool recordsChanged() const { return m_recordsChanged; }
  bool blocksChanged() const { return m_blocksChanged; }
  // Bumped on every change of the associations, so boards know to rebuild their columns.
  uint32_t revision() const { return m_revision; }

  // Whether a board shows compound fields, and the toggle ("复合字段显示/取消"): true when shown now.
  bool showsBlock(int32_t block) const;
  bool toggleBlock(int32_t block);

  // The association whose slot 0 matches an instrument key: the same 7 bytes, or only the first
  // four (the variety) when the association's selector is 255. `selector` given: it must be
  // equal too, unless the stored selector is 255.
  std::optional<size_t> find(std::string_view key7, std::optional<uint8_t> selector = std::nullopt) const;
  // Replaces association `index` (none: appends), gives its fields their numbers and marks the
  // file changed. Returns the association's index.
  size_t store(std::optional<size_t> index, FmFldRecord record);
  // Remembers the quote generation last seen for slot 1..3 of an association.
  void setStamp(size_t index, size_t slot, uint16_t generation);

  // The number of a field name: the same name always has the same number; a new name the next.
  uint16_t fieldNumberOf(std::string_view fieldNameGbk);
  // The columns of a set of associations, in order of first appearance, one per field number.
  std::vector<CompoundColumn> columnsOf(const std::vector<size_t>& associations) const;

  // For tests and the dialog: replace everything in memory.
  void setRecords(std::vector<FmFldRecord> records);

 private:
  void renumber();

  std::filesystem::path m_folder;
  std::vector<FmFldRecord> m_records;
  std::vector<int32_t> m_blocks;
  std::map<std::string, uint16_t> m_numbers;  // field name (GBK) -> number
  uint16_t m_nextNumber = 1;
  bool m_recordsChanged = false;
  bool m_blocksChanged = false;
  uint32_t m_revision = 0;
  std::vector<std::string> m_problems;
};

}  // namespace qz
