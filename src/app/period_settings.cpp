/*
 * Keeps two copies of the custom periods: m_loaded as read from the profile, and m_flex as edited.
 * The dialog edits m_flex, and onClose saves it with m_loaded as the comparison.
 */
#include "app/period_settings.h"

#include "app/main_frame.h"
#include "app/period_dialog_model.h"

namespace qz {

void PeriodSettings::onLoad(CMainFrame& frame) {
  m_loaded = PeriodFlex::load(frame.appProfile());
  m_flex = m_loaded;
}

void PeriodSettings::contributeMenus(MenuBarModel& menus) {
  MenuEntry& analysis = menus.menu("分析(&A)", "帮助(&H)");
  analysis.children.push_back(MenuEntry::item("自定义周期设置...", kCmdPeriodSettings));
}

bool PeriodSettings::editCustomPeriods() {
  if (!m_dialogs) return false;
  PeriodDialogModel model(m_flex);
  // Cancel, or an OK whose values still fail check(), leaves m_flex untouched.
  if (!m_dialogs->runPeriodDialog(model) || model.check()) return false;
  const PeriodFlex chosen = model.result();
  // An OK that keeps the same values counts as no change.
  if (chosen == m_flex) return false;
  m_flex = chosen;
  return true;
}

bool PeriodSettings::onCommand(uint32_t command) {
  if (command != kCmdPeriodSettings) return false;
  // The command counts as handled whether or not the values changed.
  editCustomPeriods();
  return true;
}

std::optional<CommandState> PeriodSettings::commandState(uint32_t command) const {
  if (command != kCmdPeriodSettings) return std::nullopt;
  return CommandState{m_dialogs != nullptr, false};
}

void PeriodSettings::dumpState(std::vector<std::string>& lines) const { lines.push_back("period flex " + m_flex.text()); }

void PeriodSettings::onClose() { m_flex.saveIfChanged(m_frame.appProfile(), m_loaded); }

}  // namespace qz
