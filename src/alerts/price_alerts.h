#pragma once
// The price alerts of the main frame: the list ("PredictAlert.dat") and the switch
// ("PredictAlertOn" of "Setup" in qzClient.cfg), read at start-up and written at exit when they
// changed; the check after every push while the switch is on; the alert window ("预警列表") with
// the alerts that fired; the commands "预警开关" (35323), "预警设置" (35324) and "预警列表"
// (35325). A firing alert adds a row to the window (shown first when hidden), sounds, shows a
// notice and posts message 1165 (wParam 330, lParam 100) to the frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alerts/alert_list.h"
#include "app/frame_component.h"

namespace qz {

class CMainFrame;
class QuoteConnection;
class AlertSettingsModel;

constexpr uint32_t kCmdAlertSwitch = 35323;     // "预警开关"
constexpr uint32_t kCmdAlertSetup = 35324;      // "预警设置"
constexpr uint32_t kCmdAlertWindow = 35325;     // "预警列表"
constexpr uint32_t kCmdAlertClear = 35326;      // "清空列表" of the alert window
constexpr uint32_t kCmdAlertWindowToggle = 35327;  // the window's show/hide command
constexpr int kNotifyAlertsChanged = 265;
constexpr uint32_t kMsgAlertFired = 1165;
inline constexpr const char* kAlertSwitchKey = "PredictAlertOn";
inline constexpr const char* kAlertSwitchQuestion = "预警开关未打开, 打开吗?";
inline constexpr const char* kAlertUpperText = "价位上破";
inline constexpr const char* kAlertLowerText = "价位下破";

// One row of the alert window: name, kind text, time "HH:MM", price, volume; the item data is
// the code-table index (plus 10000 for securities).
struct FiredAlert {
  std::string name, kind, time, price, volume;  // UTF-8
  uint32_t itemData = 0;
};

class PriceAlerts : public FrameComponent {
 public:
  PriceAlerts(CMainFrame& frame, QuoteConnection& quote);

  bool switchOn() const { return m_on; }
  void setSwitch(bool on);
  AlertList& list() { return m_list; }
  const std::vector<FiredAlert>& fired() const { return m_fired; }
  bool windowShown() const { return m_windowShown; }
  bool changed() const { return m_changed; }

  // The settings dialog over its model; true when closed with OK. Unset: the command is disabled.
  void setSettingsDialog(std::function<bool(AlertSettingsModel&)> dialog) { m_settingsDialog = std::move(dialog); }
  // The front end's alert window follows `fired()` and `windowShown()`.
  void setWindowChanged(std::function<void()> changed) { m_windowChanged = std::move(changed); }
  // The sound of a firing alert.
  void setSound(std::function<void()> sound) { m_sound = std::move(sound); }

  // OK of the settings dialog: replaces the list when the model differs from it, then posts
  // notification 265 or, with the switch off and a list, asks to turn it on.
  void applySettings(const AlertSettingsModel& model);
  // The check after a push.
  void Check();
  void clearFired();
  void showWindow(bool shown);

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  bool onFrameMessage(const Message& message, int64_t& result) override;
  void onQuotePushed() override { Check(); }
  void dumpState(std::vector<std::string>& lines) const override;
  void onClose() override;

 private:
  FiredAlert rowOf(const AlertEvent& event) const;
  void watchAlertInstruments();
  void windowChanged() {
    if (m_windowChanged) m_windowChanged();
  }

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  AlertList m_list;
  std::vector<FiredAlert> m_fired;
  bool m_on = false;
  bool m_storedOn = false;
  bool m_changed = false;
  bool m_windowShown = false;
  std::function<bool(AlertSettingsModel&)> m_settingsDialog;
  std::function<void()> m_windowChanged;
  std::function<void()> m_sound;
};

}  // namespace qz
