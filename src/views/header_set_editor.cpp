/*
 * Edits a header set, which is an ordered list of catalogue positions, in one of three modes and
 * decides whether and where the result may be stored. The constructor takes the current set index
 * and its columns. In Save mode it starts from that set's name; in Edit mode it remembers the
 * chosen set's positions, so that a system set can be chosen but not changed. Columns can be
 * edited only in Edit mode on a set that is not a system set. refusal gives the message that
 * blocks storing, and apply writes into HeaderSets: a new set when no target exists, otherwise the
 * target's positions.
 */
#include "views/header_set_editor.h"

#include <algorithm>

#include "views/report_page_view.h"

namespace qz {

HeaderSetEditor::HeaderSetEditor(const ColumnCatalogue& catalogue, const HeaderSets& sets, Mode mode, int current,
                                 std::vector<int> columns)
    : m_catalogue(catalogue), m_sets(sets), m_mode(mode), m_chosen(current), m_columns(std::move(columns)) {
  const HeaderSet* s = sets.set(current);
  if (mode == Mode::Save && s) m_name = s->name;
  if (mode == Mode::Edit) {
    // Without such a set, the given columns serve as the original, so leaving them unchanged is
    // not a change.
    if (s) m_chosenOriginal = s->positions;
    else m_chosenOriginal = m_columns;
  }
}

const std::string& HeaderSetEditor::caption() const {
  static const std::string kCaptions[] = {"保存抬头", "另存抬头", "抬头设置"};
  return kCaptions[static_cast<int>(m_mode)];
}

void HeaderSetEditor::chooseSet(int index) {
  const HeaderSet* s = m_sets.set(index);
  if (m_mode != Mode::Edit || !s) return;
  m_chosen = index;
  m_columns = s->positions;
  m_chosenOriginal = s->positions;
}

bool HeaderSetEditor::columnsEditable() const { return m_mode == Mode::Edit && m_chosen >= HeaderSets::kSystemSets; }

std::vector<int> HeaderSetEditor::availableColumns() const {
  std::vector<int> out;
  // Position 0 is the fixed first column and is never offered, and positions already in the list
  // are left out.
  for (size_t p = 1; p < m_catalogue.size(); ++p)
    if (std::find(m_columns.begin(), m_columns.end(), static_cast<int>(p)) == m_columns.end())
      out.push_back(static_cast<int>(p));
  return out;
}

std::string HeaderSetEditor::columnTitle(int position) const {
  const ColumnDef* c = m_catalogue.at(position);
  return c ? c->header : std::to_string(position);
}

bool HeaderSetEditor::addColumn(int position, size_t before) {
  if (!columnsEditable() || position <= 0 || static_cast<size_t>(position) >= m_catalogue.size()) return false;
  if (std::find(m_columns.begin(), m_columns.end(), position) != m_columns.end()) return false;
  // An insertion point past the end appends the column.
  before = std::min(before, m_columns.size());
  m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(before), position);
  return true;
}

bool HeaderSetEditor::removeColumn(size_t index) {
  if (!columnsEditable() || index >= m_columns.size()) return false;
  m_columns.erase(m_columns.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool HeaderSetEditor::moveColumn(size_t index, int delta) {
  if (!columnsEditable() || index >= m_columns.size()) return false;
  // Swaps only with the entry delta places away: index 0 with delta -1 gives -1 and is refused.
  const auto to = static_cast<std::ptrdiff_t>(index) + delta;
  if (to < 0 || static_cast<size_t>(to) >= m_columns.size()) return false;
  std::swap(m_columns[index], m_columns[static_cast<size_t>(to)]);
  return true;
}

int HeaderSetEditor::targetIndex() const {
  if (m_mode == Mode::Edit) return m_chosen;
  // Save and SaveAs aim at the set with the typed name, or -1 when no set has it.
  const auto found = m_sets.find(m_name);
  return found ? *found : -1;
}

std::optional<std::string> HeaderSetEditor::refusal() const {
  if (m_columns.empty()) return std::string(kHeaderNoColumns);
  if (m_mode == Mode::Edit) {
    // Choosing a system set is fine; changing one is not.
    if (m_chosen < HeaderSets::kSystemSets && m_columns != m_chosenOriginal) return std::string(kSystemHeaderRefused);
    return std::nullopt;
  }
  if (m_name.empty()) return std::string(kHeaderNameEmpty);
  const int target = targetIndex();
  // An unused name can always be stored. In SaveAs mode a taken name is refused; in Save mode only
  // a system set is refused.
  if (target < 0) return std::nullopt;
  if (m_mode == Mode::SaveAs) return std::string(kHeaderNameTaken);
  if (target < HeaderSets::kSystemSets) return std::string(kSystemHeaderRefused);
  return std::nullopt;
}

bool HeaderSetEditor::overwrites() const {
  return m_mode == Mode::Save && targetIndex() >= HeaderSets::kSystemSets;
}

int HeaderSetEditor::apply(HeaderSets& sets) const {
  int index = targetIndex();
  if (index < 0) {
    sets.sets().push_back(HeaderSet{m_name, m_columns});
    return static_cast<int>(sets.sets().size()) - 1;
  }
  // For a system-set index nothing is written, but the index is still returned.
  if (index >= HeaderSets::kSystemSets) sets.sets()[static_cast<size_t>(index)].positions = m_columns;
  return index;
}

}  // namespace qz
