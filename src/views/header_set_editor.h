#pragma once
// What the header-set dialog edits and the rules its OK follows. Three commands open it:
// "保存抬头" stores the board's columns under a set name (a new name adds a set, an existing one
// is overwritten after a question), "另存抬头" stores them under a new name only, and "抬头设置"
// picks a set and edits its columns. The system sets (0..4) are never changed. The Qt dialog in
// the front end shows this model; the rules are here so that they are tested without Qt.
#include <optional>
#include <string>
#include <vector>

#include "views/column_catalogue.h"

namespace qz {

inline constexpr const char* kHeaderNameEmpty = "请输入抬头名称。";
inline constexpr const char* kHeaderNoColumns = "抬头中至少要有一列。";

class HeaderSetEditor {
 public:
  enum class Mode { Save, SaveAs, Edit };

  // `current` is the set the board shows, `columns` the positions it shows after the first column.
  HeaderSetEditor(const ColumnCatalogue& catalogue, const HeaderSets& sets, Mode mode, int current,
                  std::vector<int> columns);

  Mode mode() const { return m_mode; }
  const std::string& caption() const;
  const HeaderSets& sets() const { return m_sets; }
  const ColumnCatalogue& catalogue() const { return m_catalogue; }

  // The name (Save, SaveAs) and the set chosen (Edit: choosing a set loads its columns).
  const std::string& name() const { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }
  int chosenSet() const { return m_chosen; }
  void chooseSet(int index);
  // Whether the columns may be changed: Edit only, and never for a system set.
  bool columnsEditable() const;

  // The columns, in order, after the fixed first column; and the catalogue positions not in them.
  const std::vector<int>& columns() const { return m_columns; }
  std::vector<int> availableColumns() const;
  std::string columnTitle(int position) const;
  // Edits; false (and no change) when not allowed or out of range.
  bool addColumn(int position, size_t before);
  bool removeColumn(size_t index);
  bool moveColumn(size_t index, int delta);

  // Why OK cannot store (a text the dialog shows), or nullopt when it can.
  std::optional<std::string> refusal() const;
  // OK would overwrite an existing user set: ask "您将覆盖抬头：" + name first.
  bool overwrites() const;
  // Stores the result into `sets` (after refusal() gave nullopt and any question was answered):
  // the index of the set written, or of the set chosen when nothing was edited.
  int apply(HeaderSets& sets) const;

 private:
  int targetIndex() const;  // the existing set of the name (Save, SaveAs) or the chosen set

  const ColumnCatalogue& m_catalogue;
  const HeaderSets& m_sets;
  Mode m_mode;
  std::string m_name;
  int m_chosen = 0;
  std::vector<int> m_columns;
  std::vector<int> m_chosenOriginal;  // Edit: the chosen set's columns as stored
};

}  // namespace qz
