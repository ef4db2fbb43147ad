#pragma once
// The custom period values ("PeriodFlex": minutes, days and seconds) of the whole terminal: read
// from the application profile at start, edited in the dialog "自定义周期设置", written back at
// exit only when they changed. Charts take the minutes for period 4 and the days for period 15
// from here when they open.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_component.h"
#include "chart/kline_period.h"

namespace qz {

class CMainFrame;
class PeriodDialogModel;

constexpr uint32_t kCmdPeriodSettings = 33188;  // "自定义周期设置..."

// The Qt front end shows the dialog; tests answer from a script.
class PeriodDialogs {
 public:
  virtual ~PeriodDialogs() = default;
  // Shows the model and lets the user edit it; true when closed with OK (the model's check()
  // found nothing).
  virtual bool runPeriodDialog(PeriodDialogModel& model) = 0;
};

class PeriodSettings : public FrameComponent {
 public:
  // `dialogs` may be null (the command is then unavailable).
  PeriodSettings(CMainFrame& frame, PeriodDialogs* dialogs) : m_frame(frame), m_dialogs(dialogs) {}

  const PeriodFlex& flex() const { return m_flex; }
  // Runs the dialog; true when OK changed the values.
  bool editCustomPeriods();

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void dumpState(std::vector<std::string>& lines) const override;
  void onClose() override;

 private:
  CMainFrame& m_frame;
  PeriodDialogs* m_dialogs;
  PeriodFlex m_loaded;
  PeriodFlex m_flex;
};

}  // namespace qz
