/*
 * Hooks trading into the main frame as a frame component. It adds the two menu items, checks the
 * two refusals before trading opens, and creates the TradeManager the first time a trade command
 * or script login needs it. Later commands, state queries, quote pushes and close are forwarded
 * only once that manager exists. Until then, every command other than the two trade commands goes
 * unhandled.
 */
#include "tradeview/trade_commands.h"

#include "app/main_frame.h"
#include "trade/trade_settings.h"

namespace qz {

namespace {
constexpr const char* kTradeMenuTitle = "交易";
constexpr const char* kTradeCaption = "朔衡交易师";
}  // namespace

TradeCommands::TradeCommands(CMainFrame& frame, TradeManagerServices services)
    : m_frame(frame), m_services(std::move(services)) {}

TradeCommands::~TradeCommands() = default;

void TradeCommands::contributeMenus(MenuBarModel& menus) {
  // The "交易" popup stands before "窗口"; the external trading programs follow these items.
  auto& trade = menus.menu(kTradeMenuTitle, "窗口(&W)").children;
  // Inserting at the front puts "朔衡交易师" ahead of any entries the popup already holds.
  trade.insert(trade.begin(), MenuEntry::item("朔衡交易师", kCmdTradeManager));
  menus.menu("系统(&S)").children.push_back(MenuEntry::item("朔衡交易师设置", kCmdTradeSettings));
}

std::string TradeCommands::refusal() const {
  const auto quote = m_frame.connectionState();
  // A missing state and a false state both refuse. The quote-login refusal is checked before the
  // settings-file refusal.
  if (!quote || !*quote) return kNoQuoteLoginText;
  if (!TradeSettings(m_frame.home()).exists()) return kNoTradeSettingsText;
  return {};
}

TradeManager& TradeCommands::ensureManager() {
  if (!m_manager) {
    TradeManagerEnv env;
    env.loop = &m_frame.loop();
    env.host = &m_frame.host();
    env.home = m_frame.home();
    CMainFrame* frame = &m_frame;
    // These lambdas read the profile and code tables each time the manager calls them, not once at
    // creation, so later profile changes are seen.
    env.proxy = [frame] { return loadProxySettings(frame->appProfile()); };
    env.typeUser = [frame] { return frame->appProfile().getInt("System", "TypeUser", 0); };
    env.codeTables = [frame] { return frame->codeTables(); };
    env.services = m_services;
    m_manager = std::make_unique<TradeManager>(std::move(env));
  }
  return *m_manager;
}

bool TradeCommands::openTrade() {
  if (const std::string refused = refusal(); !refused.empty()) {
    m_frame.host().messageBox(refused, kTradeCaption);
    return false;
  }
  return ensureManager().open(true);
}

std::string TradeCommands::scriptLogin(const std::string& account, const std::string& password) {
  if (std::string refused = refusal(); !refused.empty()) return refused;
  TradeManager& manager = ensureManager();
  // When opening fails, the settings' own error text is returned, or the general settings error
  // when that text is empty, so a failure never returns an empty string.
  if (!manager.open(false)) return manager.settings().error().empty() ? kTradeSettingsError : manager.settings().error();
  return manager.loginWithCurrentChoices(account, password);
}

bool TradeCommands::onCommand(uint32_t command) {
  if (command == kCmdTradeManager) {
    openTrade();
    return true;
  }
  if (command == kCmdTradeSettings) {
    // The settings command checks only the settings file, not the quote login.
    if (!TradeSettings(m_frame.home()).exists()) {
      m_frame.host().messageBox(kNoTradeSettingsText, kTradeCaption);
      return true;
    }
    ensureManager().runConfigSheet();
    return true;
  }
  // Any other command is claimed only when a manager exists and handles it.
  return m_manager && m_manager->onCommand(command);
}

std::optional<CommandState> TradeCommands::commandState(uint32_t command) const {
  // Both trade commands report the default state even before the manager exists.
  if (command == kCmdTradeManager || command == kCmdTradeSettings) return CommandState{};
  return m_manager ? m_manager->commandState(command) : std::nullopt;
}

void TradeCommands::dumpState(std::vector<std::string>& lines) const {
  if (m_manager) m_manager->dumpState(lines);
}

void TradeCommands::onQuotePushed() {
  if (m_manager) m_manager->onQuotesPushed();
}

void TradeCommands::onClose() {
  if (m_manager) m_manager->shutdown();
}

}  // namespace qz
