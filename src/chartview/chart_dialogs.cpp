/*
 * Runs indicator selection as three checks around the dialog: a refusal before opening, the user's
 * pick, and the model's verdict on that pick. Each refusal is shown as a warning box, and the
 * chosen formula is returned only when all three pass.
 */
#include "chartview/chart_dialogs.h"

#include "platform/host_services.h"

namespace qz {

std::optional<IndicatorSelectModel::Choice> selectIndicator(ChartDialogs& dialogs, HostServices& host,
                                                            const FormerStore& store, IndicatorSelectMode mode,
                                                            const IndicatorSelectContext& context,
                                                            const std::vector<FormulaCategory>& categories) {
  // A refusal here means the model is never built and the dialog never shows.
  if (const auto refusal = IndicatorSelectModel::refusalBeforeOpening(mode, context)) {
    host.messageBox(*refusal, "", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return std::nullopt;
  }
  const IndicatorSelectModel model(store, mode, context, categories);
  const auto picked = dialogs.runIndicatorSelect(model, host);
  if (!picked) return std::nullopt;
  const auto outcome = model.choose(*picked);
  // A refused pick with empty text returns nothing without showing a box.
  if (!outcome.choice) {
    if (!outcome.refusal.empty()) host.messageBox(outcome.refusal, "", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return std::nullopt;
  }
  return outcome.choice;
}

}  // namespace qz
