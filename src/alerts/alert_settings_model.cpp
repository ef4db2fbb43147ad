/*
 * Keeps the dialog's editable copy of the alert entries and an optional selected row. Prices go
 * between integer units and text through the instrument's price scale from the code tables: rows
 * and limitTexts format with priceText, and setLimits reads with parsePrice. add, select and
 * removeSelected keep the selection on an existing entry, or empty when the list is. differsFrom
 * compares the edited copy with the list the dialog started from.
 */
#include "alerts/alert_settings_model.h"

#include <cmath>
#include <cstdlib>

#include "market/code_tables.h"
#include "market/number_text.h"
#include "views/column_value.h"

namespace qz {

AlertSettingsModel::AlertSettingsModel(const CodeTables* tables, std::vector<AlertEntry> entries)
    : m_tables(tables), m_entries(std::move(entries)) {
  // With entries present, the first one starts selected.
  if (!m_entries.empty()) m_selected = 0;
}

void AlertSettingsModel::select(size_t row) {
  if (row < m_entries.size()) m_selected = row;
}

std::string AlertSettingsModel::priceText(const CodeRef& ref, int32_t price) const {
  // A price of 0 means no limit, and without tables no scale can be found; both show the no-value
  // text.
  if (!m_tables || price == 0) return kNoValueText;
  const PriceScale scale = priceScaleOf(*m_tables, ref);
  if (scale.divisor <= 0) return kNoValueText;
  // Without a comparison the marker is a blank; the dialog shows the number alone.
  std::string text = numberText(price < 0 ? -static_cast<int64_t>(price) : price, 0, scale.divisor, scale.decimals);
  if (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) text.erase(0, 1);
  return price < 0 ? "-" + text : text;
}

std::optional<int32_t> AlertSettingsModel::parsePrice(const CodeRef& ref, const std::string& text) const {
  // An empty field is read as 0, which clears that limit.
  if (text.empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be one finite number: "12x" stops at 'x' and is refused, as are inf and
  // nan.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  const PriceScale scale = m_tables ? priceScaleOf(*m_tables, ref) : PriceScale{};
  if (scale.divisor <= 0) return std::nullopt;
  // With divisor 100, "-0.125" gives -12.5, which rounds away from zero to -13.
  const double scaled = std::round(value * static_cast<double>(scale.divisor));
  // Values outside int32 are refused rather than wrapped.
  if (scaled > 2147483647.0 || scaled < -2147483648.0) return std::nullopt;
  return static_cast<int32_t>(scaled);
}

std::vector<AlertSettingsRow> AlertSettingsModel::rows() const {
  std::vector<AlertSettingsRow> out;
  for (const AlertEntry& e : m_entries) {
    CodeRef ref = CodeRef::of(e.key, e.index);
    AlertSettingsRow row;
    row.code = std::string(e.key.codeText());
    if (m_tables) {
      row.name = instrumentName(*m_tables, ref);
      const auto reference = m_tables->referencePriceOf(ref);
      row.reference = priceText(ref, reference.value_or(0));
    } else {
      row.reference = kNoValueText;
    }
    row.upper = priceText(ref, e.upper);
    row.lower = priceText(ref, e.lower);
    out.push_back(std::move(row));
  }
  return out;
}

bool AlertSettingsModel::add(const CodeRef& instrument) {
  CodeRef ref = instrument;
  // The stored entry takes the ref after resolve, so the index it keeps is the one resolve leaves
  // in it.
  if (!m_tables || !m_tables->resolve(ref)) return false;
  m_entries.push_back(AlertEntry::of(ref));
  m_selected = m_entries.size() - 1;
  return true;
}

std::pair<std::string, std::string> AlertSettingsModel::limitTexts() const {
  if (!m_selected) return {};
  const AlertEntry& e = m_entries[*m_selected];
  const CodeRef ref = CodeRef::of(e.key, e.index);
  // A limit of 0 is shown as an empty field, so confirming it unchanged parses back to 0.
  const auto text = [&](int32_t p) { return p == 0 ? std::string() : priceText(ref, p); };
  return {text(e.upper), text(e.lower)};
}

bool AlertSettingsModel::setLimits(const std::string& upper, const std::string& lower) {
  if (!m_selected) return false;
  AlertEntry& e = m_entries[*m_selected];
  const CodeRef ref = CodeRef::of(e.key, e.index);
  const auto u = parsePrice(ref, upper);
  const auto l = parsePrice(ref, lower);
  // Both texts are parsed before either is stored, so one bad field leaves both limits unchanged.
  if (!u || !l) return false;
  e.upper = *u;
  e.lower = *l;
  return true;
}

void AlertSettingsModel::removeSelected() {
  if (!m_selected) return;
  const size_t at = *m_selected;
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
  // After the erase, the next entry has moved into the same slot; deleting the last of 3 entries
  // (row 2) selects row 1.
  if (m_entries.empty()) m_selected.reset();
  else m_selected = at < m_entries.size() ? at : m_entries.size() - 1;
}

// Order counts, and sameSetting leaves the fired state out of the comparison.
bool AlertSettingsModel::differsFrom(const std::vector<AlertEntry>& current) const {
  if (current.size() != m_entries.size()) return true;
  for (size_t i = 0; i < current.size(); ++i)
    if (!current[i].sameSetting(m_entries[i])) return true;
  return false;
}

}  // namespace qz
