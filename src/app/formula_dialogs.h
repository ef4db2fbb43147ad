#pragma once
// The formula editor and manager windows. The Qt front end implements them over the core models;
// tests answer from a script.
#include <optional>
#include <string>
#include <vector>

#include "former/former_manager_model.h"

namespace qz {

class CompoundLinkModel;
class FormerConfig;
class FormerEditorModel;
class FormulaFunctionCatalogue;

class FormulaDialogs {
 public:
  virtual ~FormulaDialogs() = default;
  // "指标公式编辑器" over the model; true when it was closed with OK (the model saved).
  virtual bool runEditor(FormerEditorModel& editor, const FormerConfig& config,
                         const FormulaFunctionCatalogue& functions) = 0;
  // The manager (or a selection dialog, by the model's mode); the picked row when selecting.
  virtual std::optional<FormerListRow> runManager(FormerManagerModel& manager, const FormerConfig& config,
                                                  const FormulaFunctionCatalogue& functions) = 0;
  // After a formula was picked in the "选择复合字段 " mode: its output line (one of `lines`, UTF-8)
  // and the decimals text (empty: the formula's own). Nothing when cancelled.
  struct CompoundLine {
    std::string line;
    std::string decimals;
  };
  virtual std::optional<CompoundLine> chooseCompoundLine(const std::string& formula, const std::vector<std::string>& lines) {
    (void)formula;
    (void)lines;
    return std::nullopt;
  }
  // "复合字段关联设置" over the model; true when an association was saved.
  virtual bool runCompoundLinks(CompoundLinkModel& model) {
    (void)model;
    return false;
  }
};

}  // namespace qz
