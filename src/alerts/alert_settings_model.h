#pragma once
// The rules of the alert settings dialog ("预警设置"), tested without a window: a copy of the
// alert list that the user edits (instruments picked in the code finder are appended with both
// limits 0 and selected; the limits of the selected entry are edited; Delete selects the next
// entry, or the previous one when the last was deleted), the texts of its columns "代码",
// "名称", "昨收(昨结算)", "上破价", "下破价", and whether OK changes anything.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_list.h"

namespace qz {

class CodeTables;

struct AlertSettingsRow {
  std::string code, name, reference, upper, lower;  // UTF-8
};

class AlertSettingsModel {
 public:
  static constexpr const char* kColumns[] = {"代码", "名称", "昨收(昨结算)", "上破价", "下破价"};

  AlertSettingsModel(const CodeTables* tables, std::vector<AlertEntry> entries);

  const std::vector<AlertEntry>& entries() const { return m_entries; }
  std::vector<AlertSettingsRow> rows() const;
  std::optional<size_t> selected() const { return m_selected; }
  void select(size_t row);

  // Appends an instrument with both limits 0 and selects it; false when it is not in the tables.
  bool add(const CodeRef& instrument);
  // The selected entry's limits as typed (prices with the instrument's decimals; empty is 0).
  // False (nothing changes) when a text is not a number.
  bool setLimits(const std::string& upper, const std::string& lower);
  // The selected entry's limits as the edit dialog shows them first.
  std::pair<std::string, std::string> limitTexts() const;
  void removeSelected();

  // Whether the edited list differs from `current` (instruments, order or limits).
  bool differsFrom(const std::vector<AlertEntry>& current) const;

 private:
  std::string priceText(const CodeRef& ref, int32_t price) const;
  std::optional<int32_t> parsePrice(const CodeRef& ref, const std::string& text) const;

  const CodeTables* m_tables;
  std::vector<AlertEntry> m_entries;
  std::optional<size_t> m_selected;
};

}  // namespace qz
