/*
 * Backs a dialog that edits the compound field associations of a CompoundFieldFile. The file's
 * records are listed by their first instrument, and selecting one copies its instruments, series
 * selectors, field definitions and tag into working state. The pick, selector and field methods
 * then change that state. ok builds a record from it, compares that with the stored one while
 * ignoring stamps and field numbers, asks the user, and stores it, remembering the index for the
 * next save.
 */
#include "app/formula_compound_links.h"

#include <cstring>

#include "former/former_store.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"

namespace qz {

namespace {

// The selector choices: 0 empty, 1..6 "C1".."C6", 7 "全部合约".
constexpr int kAllChoice = kCompoundMaxSeries + 1;

// Trims trailing spaces from the fixed-width name before converting it from GBK; an instrument the
// tables cannot resolve gives an empty name.
std::string nameOf(const CodeTables& tables, CodeRef ref) {
  const CodeEntry* e = tables.resolve(ref);
  if (!e) return {};
  std::string_view n = fixedField(e->name, sizeof e->name);
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  return gbkToUtf8(n);
}

}  // namespace

CompoundLinkModel::CompoundLinkModel(CompoundFieldFile& file, const FormerStore& store, const CodeTables& tables,
                                     HostServices* host, Picker picker)
    : m_file(file), m_store(store), m_tables(tables), m_host(host), m_picker(std::move(picker)) {}

std::string CompoundLinkModel::relativeText(uint8_t selector) {
  if (selector == 0) return {};
  if (selector == kCompoundAllContracts) return kCompoundAllText;
  // Other selectors print as series numbers: 3 gives "C3".
  return "C" + std::to_string(selector);
}

std::vector<CompoundLinkModel::ListRow> CompoundLinkModel::associations() const {
  std::vector<ListRow> out;
  const auto& records = m_file.records();
  for (size_t i = 0; i < records.size(); ++i) {
    const FmFldSlot& s = records[i].instruments[0];
    const CodeKey key = CodeKey::fromBytes(reinterpret_cast<const char*>(s.key));
    out.push_back(ListRow{std::to_string(i + 1), nameOf(m_tables, CodeRef::of(key, s.tableIndex)),
                          std::string(key.codeText()), relativeText(s.shownSelector())});
  }
  return out;
}

void CompoundLinkModel::load(const FmFldRecord& record) {
  // Both arrays are reset first, so slots past the record's slot count stay empty.
  m_slots = {};
  m_selectors = {};
  for (size_t s = 0; s < record.slotCount(); ++s) {
    m_slots[s] = CodeRef::of(CodeKey::fromBytes(reinterpret_cast<const char*>(record.instruments[s].key)),
                             record.instruments[s].tableIndex);
    m_selectors[s] = record.instruments[s].shownSelector();
  }
  m_fields.assign(record.fields, record.fields + record.fieldCount());
  m_tag = record.tag();
}

void CompoundLinkModel::selectAssociation(size_t index) {
  if (index >= m_file.records().size()) return;
  m_current = index;
  load(m_file.records()[index]);
}

// A choice's position in this list is the number that setSelectorChoice and selectorChoice use.
std::vector<std::string> CompoundLinkModel::selectorChoices() {
  std::vector<std::string> out{""};
  for (int i = 1; i <= kCompoundMaxSeries; ++i) out.push_back("C" + std::to_string(i));
  out.push_back(kCompoundAllText);
  return out;
}

void CompoundLinkModel::pickInstrument(size_t slot, const CodeRef& ref) {
  if (slot >= kCompoundSlots) return;
  CodeRef r = ref;
  if (!m_tables.resolve(r)) return;
  m_slots[slot] = r;
  // Series exist for futures only.
  if (!r.key.isFutures()) m_selectors[slot] = 0;
  // Only the first slot drives the lookup: an existing record with the same key and selector
  // replaces the working state; otherwise m_current is cleared so that ok stores a new record.
  if (slot != 0) return;
  const auto match = m_file.find(r.key.bytes(), m_selectors[0]);
  if (match) {
    selectAssociation(*match);
    return;
  }
  // A new association for this instrument, starting from what the dialog shows.
  m_current.reset();
}

bool CompoundLinkModel::pickInstrumentByCode(size_t slot, std::string_view code) {
  // Futures are searched before securities, and the first exact code match wins; its position in
  // the table becomes the reference's index.
  for (bool futures : {true, false}) {
    const size_t n = futures ? m_tables.futures().size() : m_tables.securities().size();
    for (size_t i = 0; i < n; ++i) {
      const CodeEntry* e = futures ? m_tables.futures().entry(i) : m_tables.securities().entry(i);
      if (!e || e->key.codeText() != code) continue;
      pickInstrument(slot, CodeRef::of(e->key, static_cast<uint16_t>(i)));
      return true;
    }
  }
  return false;
}

void CompoundLinkModel::clearInstrument(size_t slot) {
  if (slot >= kCompoundSlots) return;
  m_slots[slot].reset();
  m_selectors[slot] = 0;
}

void CompoundLinkModel::setSelectorChoice(size_t slot, int choice) {
  if (slot >= kCompoundSlots) return;
  // Choice 7 (kAllChoice) selects all contracts, 1 to 6 a series and anything else none; a slot
  // holding a non-futures instrument is forced back to 0.
  if (choice == kAllChoice) m_selectors[slot] = kCompoundAllContracts;
  else if (choice >= 1 && choice <= kCompoundMaxSeries) m_selectors[slot] = static_cast<uint8_t>(choice);
  else m_selectors[slot] = 0;
  if (m_slots[slot] && !m_slots[slot]->key.isFutures()) m_selectors[slot] = 0;
}

int CompoundLinkModel::selectorChoice(size_t slot) const {
  if (slot >= kCompoundSlots) return 0;
  // Maps back the other way, so kCompoundAllContracts shows as kAllChoice.
  return m_selectors[slot] == kCompoundAllContracts ? kAllChoice : m_selectors[slot];
}

std::string CompoundLinkModel::slotName(size_t slot) const {
  return slot < kCompoundSlots && m_slots[slot] ? nameOf(m_tables, *m_slots[slot]) : std::string();
}

std::string CompoundLinkModel::slotCode(size_t slot) const {
  return slot < kCompoundSlots && m_slots[slot] ? std::string(m_slots[slot]->key.codeText()) : std::string();
}

std::vector<CompoundLinkModel::FieldRow> CompoundLinkModel::fields() const {
  std::vector<FieldRow> out;
  for (const FmFldDefinition& d : m_fields)
    out.push_back(FieldRow{gbkToUtf8(d.formulaName()), gbkToUtf8(d.fieldName()),
                           d.decimals == kCompoundDecimalsNotGiven ? std::string() : std::to_string(d.decimals)});
  return out;
}

bool CompoundLinkModel::addField() {
  // The field limit is checked before the picker runs, with a message when a host is present.
  if (m_fields.size() >= kCompoundFieldsMax) {
    if (m_host) m_host->messageBox(kCompoundTooManyFields, kCompoundLinksTitle);
    return false;
  }
  if (!m_picker) return false;
  const auto pick = m_picker();
  if (!pick || pick->formula.empty() || pick->line.empty()) return false;
  FmFldDefinition d;
  d.setFormulaName(pick->formula);
  d.setFieldName(pick->line);
  // An empty or unreadable answer leaves the decimals to the formula.
  d.decimals = kCompoundDecimalsNotGiven;
  // Only a single digit is taken: "2" gives 2 decimals, while "12" or "x" leaves them to the
  // formula.
  if (!pick->decimals.empty() && pick->decimals.size() <= 1 && pick->decimals[0] >= '0' && pick->decimals[0] <= '9')
    d.decimals = static_cast<uint8_t>(pick->decimals[0] - '0');
  const int index = m_store.find(pick->formula);
  // Parameters start from the formula's defaults in order, stopping at the first unnamed one or at
  // kCompoundParamsMax; a formula missing from the store gives none.
  if (index >= 0)
    if (const auto code = m_store.code(static_cast<size_t>(index))) {
      const auto params = code->params();
      for (const FormerParam& p : params) {
        if (p.name[0] == '\0' || d.paramCount >= kCompoundParamsMax) break;
        d.params[d.paramCount++] = p.defaultValue;
      }
    }
  m_fields.push_back(d);
  return true;
}

void CompoundLinkModel::removeField(size_t index) {
  if (index < m_fields.size()) m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<std::pair<std::string, float>> CompoundLinkModel::parameters(size_t index) const {
  std::vector<std::pair<std::string, float>> out;
  if (index >= m_fields.size()) return out;
  const FmFldDefinition& d = m_fields[index];
  // Names come from the formula in the store; when it is missing, names are read from zero-filled
  // entries while the values still come from the definition.
  std::array<FormerParam, 6> params{};
  const int formula = m_store.find(d.formulaName());
  if (formula >= 0)
    if (const auto code = m_store.code(static_cast<size_t>(formula))) params = code->params();
  for (size_t i = 0; i < d.paramCount; ++i)
    out.emplace_back(gbkToUtf8(fixedField(params[i].name, sizeof params[i].name)), d.params[i]);
  return out;
}

bool CompoundLinkModel::setParameters(size_t index, const std::vector<float>& values) {
  // The value count must equal the field's parameter count, or nothing changes.
  if (index >= m_fields.size() || values.size() != m_fields[index].paramCount) return false;
  for (size_t i = 0; i < values.size(); ++i) m_fields[index].params[i] = values[i];
  return true;
}

FmFldRecord CompoundLinkModel::edited() const {
  FmFldRecord r;
  size_t at = 0;
  // Filled slots are packed from index 0, so slots A, empty, C become instruments 0 and 1; an
  // empty or unresolvable first slot ends the loop and gives an empty record.
  for (size_t s = 0; s < kCompoundSlots; ++s) {
    if (!m_slots[s]) {
      if (s == 0) break;  // without 合约A there is no association
      continue;
    }
    // An instrument the code table no longer has is left out.
    CodeRef ref = *m_slots[s];
    if (!m_tables.resolve(ref)) {
      if (s == 0) break;
      continue;
    }
    FmFldSlot& slot = r.instruments[at++];
    slot.setKey(ref.key.bytes());
    slot.tableIndex = ref.index;
    slot.selector = m_selectors[s];
  }
  if (r.instruments[0].empty()) return FmFldRecord{};
  // Fields beyond kCompoundFieldsMax are dropped.
  for (size_t f = 0; f < m_fields.size() && f < kCompoundFieldsMax; ++f) r.fields[f] = m_fields[f];
  r.setTag(m_tag);
  return r;
}

bool CompoundLinkModel::ok() {
  FmFldRecord r = edited();
  if (r.instruments[0].empty()) return false;
  // Field numbers are the file's; compare without them.
  FmFldRecord before = m_current ? m_file.records()[*m_current] : FmFldRecord{};
  // Stamps and field numbers are zeroed in both records before the byte comparison, so a record
  // that differs only there counts as unchanged and nothing is asked.
  for (auto* rec : {&r, &before}) {
    std::memset(rec->stamps, 0, sizeof rec->stamps);
    for (FmFldDefinition& d : rec->fields) d.fieldNumber = 0;
  }
  if (std::memcmp(&r, &before, sizeof r) == 0) return false;
  if (!m_host || m_host->messageBox(kCompoundAskSave, kCompoundLinksTitle, MessageBoxButtons::YesNo,
                                    MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return false;
  // The record is built again for storing, so the copy with zeroed stamps and field numbers is
  // never stored; the returned index keeps later saves on the same record.
  m_current = m_file.store(m_current, edited());
  return true;
}

}  // namespace qz
