#pragma once
// The formula editor and manager windows. The Qt front end implements them over the core models;
// tests answer from a script.
#include <optional>

#include "former/former_manager_model.h"

namespace qz {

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
};

}  // namespace qz
