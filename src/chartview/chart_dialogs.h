#pragma once
// The chart's dialogs that need more than a message box: the Qt front end shows them over their
// models; tests answer from a script. The flows around them (refusals before and after, what the
// chart gets back) are the free functions below, so they are tested without Qt.
#include <cstddef>
#include <optional>

#include "chartview/chart_data_model.h"
#include "chartview/indicator_param_model.h"
#include "chartview/indicator_select_model.h"

namespace qz {

class FormerStore;
class HostServices;

class ChartDialogs {
 public:
  virtual ~ChartDialogs() = default;
  // The selection dialog; the item picked (an index into model.items()), or nullopt when
  // cancelled. Whether the pick is allowed is decided afterwards by the model's `choose`.
  virtual std::optional<size_t> runIndicatorSelect(const IndicatorSelectModel& model, HostServices& host) = 0;
  // The parameter and colour dialog; true when closed with OK (the model then holds the result).
  virtual bool runIndicatorParams(IndicatorParamModel& model, HostServices& host) = 0;
  // The chart data window with its "保存" button; modal here, the model lives while it shows.
  virtual void runChartData(const ChartDataModel& model, HostServices& host) = 0;
};

// 33082..33084: refuses before opening when the mode does not fit the chart, shows the dialog,
// and answers the formula the chart is to put into its pane. A refused pick shows its text and
// gives nothing.
std::optional<IndicatorSelectModel::Choice> selectIndicator(ChartDialogs& dialogs, HostServices& host,
                                                            const FormerStore& store, IndicatorSelectMode mode,
                                                            const IndicatorSelectContext& context,
                                                            const std::vector<FormulaCategory>& categories =
                                                                defaultFormulaCategories());

}  // namespace qz
