/*
 * Reads, checks, renumbers and writes the compound-field associations and the list of blocks that
 * show them. load() parses both files, renumber() gives each field name one number through
 * m_numbers, and load() then clears the changed flags. store(), toggleBlock() and setRecords()
 * edit the in-memory copies and set the flags that save() consults. m_revision rises in load,
 * store and setRecords so boards can tell their columns are stale; toggleBlock and setStamp leave
 * it alone.
 */
#include "former/compound_field_file.h"

#include <algorithm>
#include <cstring>

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr int kDiagLocation = 330;  // the formula files
// Fields start at 46 and each is 62 bytes, so the fifth starts at 294. Its 8 unused bytes lie at
// 348..355, and the tag takes the last two of those.
constexpr size_t kTagOffset = 354;

// Always logs; the text is also collected only when a list is given. save() passes nullptr, so its
// failures reach only the log.
void report(std::vector<std::string>* problems, std::string text) {
  diagLog().diag(kDiagWarning, kDiagLocation, 0, text);
  if (problems) problems->push_back(std::move(text));
}

}  // namespace

bool FmFldSlot::empty() const {
  for (unsigned char b : key)
    if (b != 0) return false;
  // A slot is empty only when all seven key bytes, the table index and the selector are zero.
  return tableIndex == 0 && selector == 0;
}

void FmFldSlot::setKey(std::string_view key7) {
  std::memset(key, 0, sizeof key);
  // At most seven bytes are copied: a shorter key is zero-padded and a longer one truncated.
  std::memcpy(key, key7.data(), std::min(key7.size(), sizeof key));
}

std::string FmFldDefinition::formulaName() const { return std::string(fixedField(formula, sizeof formula)); }
std::string FmFldDefinition::fieldName() const { return std::string(fixedField(field, sizeof field)); }
void FmFldDefinition::setFormulaName(std::string_view gbk) { setFixedField(formula, sizeof formula, gbk); }
void FmFldDefinition::setFieldName(std::string_view gbk) { setFixedField(field, sizeof field, gbk); }

FmFldDefinition FmFldDefinition::make(std::string_view formula, std::string_view field, const std::vector<float>& params,
                                      uint8_t decimals) {
  FmFldDefinition d;
  d.setFormulaName(formula);
  d.setFieldName(field);
  for (const float value : params) {
    // Parameters past the sixth are dropped without notice.
    if (d.paramCount >= kCompoundParamsMax) break;
    d.params[d.paramCount++] = value;
  }
  d.decimals = decimals;
  return d;
}

uint16_t FmFldRecord::tag() const {
  uint16_t v;
  // Copied with memcpy because the offset lies inside a byte array of a packed struct and need not
  // be aligned.
  std::memcpy(&v, reinterpret_cast<const char*>(this) + kTagOffset, 2);
  return v;
}

void FmFldRecord::setTag(uint16_t value) { std::memcpy(reinterpret_cast<char*>(this) + kTagOffset, &value, 2); }

size_t FmFldRecord::slotCount() const {
  size_t n = 0;
  while (n < kCompoundSlots && !instruments[n].empty()) ++n;
  return n;
}

size_t FmFldRecord::fieldCount() const {
  size_t n = 0;
  while (n < kCompoundFieldsMax && !fields[n].empty()) ++n;
  return n;
}

std::vector<FmFldRecord> CompoundFieldFile::parseRecords(std::string_view bytes, std::vector<std::string>* problems) {
  std::vector<FmFldRecord> out;
  // An 800-byte file, for example, holds 2 whole records (712 bytes); the remaining 88 bytes are
  // reported and ignored.
  const size_t count = bytes.size() / sizeof(FmFldRecord);
  if (bytes.size() % sizeof(FmFldRecord) != 0)
    report(problems, std::string(kCompoundFieldFile) + ": " + std::to_string(bytes.size() % sizeof(FmFldRecord)) +
                         " bytes after the last whole record ignored");
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    FmFldRecord r;
    std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
    const std::string where = std::string(kCompoundFieldFile) + " record " + std::to_string(i);
    // Whatever follows the first empty slot or definition is not part of the association.
    for (size_t s = r.slotCount(); s < kCompoundSlots; ++s) r.instruments[s] = FmFldSlot{};
    // The tag is saved first because resetting the fifth definition or zeroing its unused bytes
    // would wipe it; it is put back after the loop.
    const uint16_t tag = r.tag();
    bool ended = false;
    for (size_t f = 0; f < kCompoundFieldsMax; ++f) {
      FmFldDefinition& d = r.fields[f];
      // Once set, ended stays true, so every later definition is reset as well, valid or not.
      if (!ended && !d.empty() && d.paramCount > kCompoundParamsMax) {
        report(problems, where + ": field " + std::to_string(f) + " has " + std::to_string(d.paramCount) +
                             " parameters; the fields from it on are dropped");
        ended = true;
      }
      if (ended || d.empty()) {
        ended = true;
        d = FmFldDefinition{};
        continue;
      }
      // Names are read up to their width, whatever the stored terminator.
      d.formula[sizeof d.formula - 1] = '\0';
      d.field[sizeof d.field - 1] = '\0';
      // Parameter slots past paramCount are zeroed so stale stored values are not kept or written
      // back by save().
      for (size_t p = d.paramCount; p < kCompoundParamsMax; ++p) d.params[p] = 0;
      // A stored 12, for example, becomes 255 ("not given"); 0..9 and 255 are kept.
      if (d.decimals > kCompoundDecimalsMax && d.decimals != kCompoundDecimalsNotGiven)
        d.decimals = kCompoundDecimalsNotGiven;
      std::memset(d.unused, 0, sizeof d.unused);
    }
    r.setTag(tag);
    out.push_back(r);
  }
  return out;
}

std::vector<int32_t> CompoundFieldFile::parseBlocks(std::string_view bytes) {
  // Trailing bytes short of a whole int32 are ignored without a report.
  std::vector<int32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::string CompoundFieldFile::recordBytes(const std::vector<FmFldRecord>& records) {
  std::string out(records.size() * sizeof(FmFldRecord), '\0');
  // Records are written as their raw memory, including the run-time stamps and the tag.
  if (!records.empty()) std::memcpy(out.data(), records.data(), out.size());
  return out;
}

std::string CompoundFieldFile::blockBytes(const std::vector<int32_t>& blocks) {
  std::string out(blocks.size() * 4, '\0');
  if (!blocks.empty()) std::memcpy(out.data(), blocks.data(), out.size());
  return out;
}

void CompoundFieldFile::load(const std::filesystem::path& folder) {
  m_folder = folder;
  m_problems.clear();
  m_records.clear();
  m_blocks.clear();
  // A file that cannot be read leaves its list empty. Problems come only from the records file.
  if (const auto bytes = readWholeFile(folder / kCompoundFieldFile)) m_records = parseRecords(*bytes, &m_problems);
  if (const auto bytes = readWholeFile(folder / kCompoundBlockFile)) m_blocks = parseBlocks(*bytes);
  // Numbers start from scratch, so renumber() can only reuse the fieldNumber values stored in the
  // records.
  m_numbers.clear();
  m_nextNumber = 1;
  renumber();
  // Corrections made while parsing stay in memory only, until something else marks the records
  // changed and save() writes them.
  m_recordsChanged = m_blocksChanged = false;
  ++m_revision;
}

void CompoundFieldFile::renumber() {
  // Stored numbers are kept where they are consistent (one number per name, never shared); a
  // name met again takes the number it already has, a clash or a 0 the next free number.
  std::map<uint16_t, std::string> owner;
  // owner is the inverse map: number to the name holding it.
  for (const auto& [name, number] : m_numbers) owner[number] = name;
  for (FmFldRecord& r : m_records)
    for (size_t f = 0; f < r.fieldCount(); ++f) {
      FmFldDefinition& d = r.fields[f];
      const std::string name = d.fieldName();
      if (const auto it = m_numbers.find(name); it != m_numbers.end()) {
        d.fieldNumber = it->second;
        continue;
      }
      // If "MA" is stored with 3 and then "VOL" also with 3, MA keeps 3 and moves m_nextNumber
      // from 1 to 4. VOL finds 3 owned, takes 4, and moves m_nextNumber to 5.
      if (d.fieldNumber == 0 || owner.count(d.fieldNumber)) d.fieldNumber = m_nextNumber;
      m_numbers[name] = d.fieldNumber;
      owner[d.fieldNumber] = name;
      m_nextNumber = static_cast<uint16_t>(std::max<int>(m_nextNumber, d.fieldNumber + 1));
    }
}

bool CompoundFieldFile::save() {
  bool ok = true;
  // A flag is cleared only after a successful write, so a failed file is tried again on the next
  // save().
  if (m_recordsChanged) {
    if (writeFileAtomic(m_folder / kCompoundFieldFile, recordBytes(m_records))) m_recordsChanged = false;
    else ok = false;
  }
  if (m_blocksChanged) {
    if (writeFileAtomic(m_folder / kCompoundBlockFile, blockBytes(m_blocks))) m_blocksChanged = false;
    else ok = false;
  }
  if (!ok) report(nullptr, "compound field files could not be written in " + m_folder.string());
  return ok;
}

bool CompoundFieldFile::showsBlock(int32_t block) const {
  return std::find(m_blocks.begin(), m_blocks.end(), block) != m_blocks.end();
}

bool CompoundFieldFile::toggleBlock(int32_t block) {
  // Both branches change the list; a block removed and toggled again goes back at the end.
  m_blocksChanged = true;
  if (const auto it = std::find(m_blocks.begin(), m_blocks.end(), block); it != m_blocks.end()) {
    m_blocks.erase(it);
    return false;
  }
  m_blocks.push_back(block);
  return true;
}

std::optional<size_t> CompoundFieldFile::find(std::string_view key7, std::optional<uint8_t> selector) const {
  // A key shorter than seven bytes never matches; a longer one is compared only on its first
  // seven.
  if (key7.size() < 7) return std::nullopt;
  for (size_t i = 0; i < m_records.size(); ++i) {
    const FmFldSlot& s = m_records[i].instruments[0];
    if (s.empty()) continue;
    const bool all = s.selector == kCompoundAllContracts;
    // Records are scanned in order and the first match wins. With selector 255, only the four
    // variety bytes need to match.
    if (std::memcmp(s.key, key7.data(), all ? 4 : 7) != 0) continue;
    // The stored selector goes through shownSelector(), so a stored 9 matches a requested 0.
    if (selector && !all && s.shownSelector() != *selector) continue;
    return i;
  }
  return std::nullopt;
}

size_t CompoundFieldFile::store(std::optional<size_t> index, FmFldRecord record) {
  // Stored field numbers are replaced by the numbers of their names; a name not yet known takes
  // m_nextNumber.
  for (size_t f = 0; f < record.fieldCount(); ++f)
    record.fields[f].fieldNumber = fieldNumberOf(record.fields[f].fieldName());
  size_t at;
  // An index past the end appends rather than failing.
  if (index && *index < m_records.size()) {
    m_records[*index] = record;
    at = *index;
  } else {
    m_records.push_back(record);
    at = m_records.size() - 1;
  }
  m_recordsChanged = true;
  ++m_revision;
  return at;
}

void CompoundFieldFile::setStamp(size_t index, size_t slot, uint16_t generation) {
  // Slot 0 has no stamp, and slots 1..3 use stamps[0..2]. Out-of-range calls are ignored, and
  // neither the changed flag nor the revision moves.
  if (index >= m_records.size() || slot < 1 || slot >= kCompoundSlots) return;
  m_records[index].stamps[slot - 1] = generation;
}

uint16_t CompoundFieldFile::fieldNumberOf(std::string_view fieldNameGbk) {
  const std::string name(fieldNameGbk);
  if (const auto it = m_numbers.find(name); it != m_numbers.end()) return it->second;
  // A new number is only remembered in memory; nothing is marked changed here.
  const uint16_t number = m_nextNumber++;
  m_numbers[name] = number;
  return number;
}

std::vector<CompoundColumn> CompoundFieldFile::columnsOf(const std::vector<size_t>& associations) const {
  std::vector<CompoundColumn> out;
  for (size_t a : associations) {
    if (a >= m_records.size()) continue;
    const FmFldRecord& r = m_records[a];
    for (size_t f = 0; f < r.fieldCount(); ++f) {
      const uint16_t n = r.fields[f].fieldNumber;
      // A field number already present keeps its first column, so the same field in several
      // associations gives one column named after its first occurrence.
      if (std::none_of(out.begin(), out.end(), [n](const CompoundColumn& c) { return c.fieldNumber == n; }))
        out.push_back(CompoundColumn{n, r.fields[f].fieldName()});
    }
  }
  return out;
}

void CompoundFieldFile::setRecords(std::vector<FmFldRecord> records) {
  m_records = std::move(records);
  // Unlike load(), this marks the records changed, so the next save() writes them.
  m_numbers.clear();
  m_nextNumber = 1;
  renumber();
  m_recordsChanged = true;
  ++m_revision;
}

}  // namespace qz
