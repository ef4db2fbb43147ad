#pragma once
// The main frame's trading commands: "朔衡交易师" in the "交易" menu opens the trade manager
// "交易管理" (creating it the first time), "朔衡交易师设置" in the system menu opens the trade
// settings sheet. The trade command refuses while the quote login has not succeeded and when the
// terminal home has no trade settings file.
//
// Command numbers of trading: 38000..38099 (docs/trade.md lists them); the trade manager's
// account menu takes 38010 and up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_component.h"
#include "tradeview/trade_manager.h"

namespace qz {

class CMainFrame;

constexpr uint32_t kCmdTradeManager = 38000;   // "朔衡交易师"
constexpr uint32_t kCmdTradeSettings = 38001;  // "朔衡交易师设置"

inline constexpr const char* kNoQuoteLoginText = "您必须先登录行情, 然后才能登录交易!";
inline constexpr const char* kNoTradeSettingsText = "您不能使用 朔衡交易师,  请与期货公司联系";

class TradeCommands : public FrameComponent {
 public:
  // `services` carries the dialogs, the beep and the trader API factory; the frame supplies the
  // rest (message loop, host, home, clock, the quote settings' proxy).
  TradeCommands(CMainFrame& frame, TradeManagerServices services);
  ~TradeCommands() override;

  // The trade manager once the trade command created it, else null.
  TradeManager* manager() { return m_manager.get(); }
  const TradeManager* manager() const { return m_manager.get(); }

  // The trade command: the two refusals, then the manager is shown (and the login dialog opens
  // when no account is logged in). False when refused.
  bool openTrade();
  // Script mode: opens the manager like the trade command (without the login dialog) and logs
  // ACCOUNT in with the current broker and server, remembering nothing. Empty when the login
  // started, else the text of the refusal.
  std::string scriptLogin(const std::string& account, const std::string& password);

  // FrameComponent
  void contributeMenus(MenuBarModel& menus) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void dumpState(std::vector<std::string>& lines) const override;
  void onQuotePushed() override;
  void onClose() override;

 private:
  // The two refusals; empty when trading may open.
  std::string refusal() const;
  TradeManager& ensureManager();

  CMainFrame& m_frame;
  TradeManagerServices m_services;
  std::unique_ptr<TradeManager> m_manager;
};

}  // namespace qz
