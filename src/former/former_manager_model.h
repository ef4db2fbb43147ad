#pragma once
// The formula manager ("指标公式管理器") without its window: the category tree, the list of a
// category ("名称", "类型", "描述"), and new / edit / delete / import / export / "口令设置". The
// same model serves the selection dialogs ("选择公式指标 ", "选择复合字段 ") with pick().
//
// System formulas (the first SysTechObjCnt of the store) are protected: they cannot be deleted,
// their stored parameters and files never change, and a recompiled one is used only until the
// program ends.
#include "former/former_config.h"
#include "former/former_editor_model.h"
#include "former/former_store.h"

#include <optional>
#include <string>
#include <vector>

namespace qz {

class FormerEditGuard;
class HostServices;

enum class FormerManagerMode { Manage, SelectFormula, SelectCompound };

// A node of the category tree: a category with sub-types has no type of its own (-1) and lists
// the formulas of all its sub-types.
struct FormerTreeNode {
  std::string text;
  int type = -1;
  std::vector<FormerTreeNode> children;
};

struct FormerListRow {
  std::optional<size_t> index;  // the formula's store index; none for a special former
  int specialKey = -1;          // the indicator number of a special former (5000 ...)
  int type = 0;
  std::string name;
  std::string typeName;
  std::string description;
  bool system = false;
};

inline constexpr const char* kFormerTickOnly = "抱歉,您不能在非Tick图下选择Tick专用指标!";
inline constexpr uint8_t kFormerTickType = 26;
inline constexpr uint8_t kFormerUserType = 30;
inline constexpr const char* kFormerImportFilter = "Text file(*.txt)";

class FormerManagerModel {
public:
  FormerManagerModel(FormerStore& store, const FormerConfig& config, FormerEditGuard& guard, HostServices& host,
                     FormerManagerMode mode = FormerManagerMode::Manage);

  FormerManagerMode mode() const { return m_mode; }
  // Whether the chart a formula is picked for is a tick chart.
  void setTickChart(bool tickChart) { m_tickChart = tickChart; }
  bool tickChart() const { return m_tickChart; }
  // "指标公式管理器 ", "选择公式指标 " or "选择复合字段 ".
  std::string title() const;
  static std::string titleOf(FormerManagerMode mode);

  // The categories of former.cfg, and "其他" for the types of stored formulas no category names.
  std::vector<FormerTreeNode> tree() const;
  // The formulas of a node (and, when selecting, the special formers of its types).
  std::vector<FormerListRow> rows(const FormerTreeNode& node) const;
  // Every formula, for a flat list.
  std::vector<FormerListRow> allRows() const;

  // "新建": an editor for a new formula of `type` (a node without a type gives 30).
  FormerEditorModel newFormula(int type) const;
  // "修改": an editor for the formula when the flags and the password allow it.
  std::optional<FormerEditorModel> edit(size_t index);
  // "删除": asks first; system formulas are refused.
  bool remove(size_t index);
  // "批量导入": chooses a text file and imports it, showing each message of the import.
  std::optional<FormerStore::ImportResult> importFile();
  // The import of a text already read (GBK), showing each message.
  FormerStore::ImportResult importText(std::string_view text);
  // "导出": writes the formulas (GBK, CRLF) to a chosen file. Guarded formulas need the password
  // and locked ones are not exported.
  bool exportFormulas(const std::vector<size_t>& indices);
  // The text export writes, or nullopt (with the message shown) when one formula may not leave.
  std::optional<std::string> exportText(const std::vector<size_t>& indices);
  // "口令设置".
  bool setPassword();

  // Selecting: the row, unless a tick-chart-only formula is picked for another chart
  // ("抱歉,您不能在非Tick图下选择Tick专用指标!").
  std::optional<FormerListRow> pick(const FormerListRow& row, bool tickChart);

  // The help text of the manager window.
  static std::string helpText();

private:
  FormerListRow rowOf(size_t index) const;
  std::string typeName(int type) const;

  FormerStore& m_store;
  const FormerConfig& m_config;
  FormerEditGuard& m_guard;
  HostServices& m_host;
  FormerManagerMode m_mode;
  bool m_tickChart = false;
};

}  // namespace qz
