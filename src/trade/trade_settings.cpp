#include "trade/trade_settings.h"

namespace qz {

const char* rememberModeText(RememberMode mode) {
  switch (mode) {
    case RememberMode::All: return "全记住";
    case RememberMode::One: return "记一个";
    case RememberMode::None: return "不记住";
  }
  return "";
}

TradeSettings::TradeSettings(std::filesystem::path home) : m_path(std::move(home) / kTradeSettingsFileName) {}
bool TradeSettings::exists() const { return false; }
bool TradeSettings::load() { m_error = kTradeSettingsError; return false; }
bool TradeSettings::save() { return m_profile.save(); }
std::vector<int> TradeSettings::serversOf(int) const { return {}; }
std::vector<std::string> TradeSettings::frontAddresses(const TradeServerEntry&) const { return {}; }
int TradeSettings::curBroker() const { return 0; }
bool TradeSettings::setCurBroker(int) { return false; }
std::string TradeSettings::serverChoice(int) const { return {}; }
bool TradeSettings::setServerChoice(int, std::string_view) { return false; }
std::string TradeSettings::accountChoice(int) const { return {}; }
bool TradeSettings::setAccountChoice(int, std::string_view) { return false; }
RememberMode TradeSettings::rememberMode() const { return RememberMode::All; }
bool TradeSettings::setRememberMode(RememberMode) { return false; }
std::vector<std::string> TradeSettings::accountsOf(int) const { return {}; }
std::optional<uint16_t> TradeSettings::rememberedSerial(std::string_view, int) const { return std::nullopt; }
uint16_t TradeSettings::remember(std::string_view, int, RememberMode) { return 0; }
std::optional<int> TradeSettings::accountDate(std::string_view, int) const { return std::nullopt; }
bool TradeSettings::setAccountDate(std::string_view, int, int) { return false; }
std::optional<SavedAccountState> TradeSettings::accountState(std::string_view, int) const { return std::nullopt; }
bool TradeSettings::setAccountState(std::string_view, int, const SavedAccountState&) { return false; }
std::string TradeSettings::appId() const { return {}; }
std::string TradeSettings::userProductInfo() const { return {}; }
bool TradeSettings::oneTimePasswordEnabled() const { return false; }
std::string TradeSettings::investorServiceAddress() const { return {}; }
std::string TradeSettings::brokerLine(uint8_t, std::string_view, std::string_view) { return {}; }
std::string TradeSettings::scramble(std::string_view) { return {}; }
std::optional<std::string> TradeSettings::unscramble(std::string_view) { return std::nullopt; }

}  // namespace qz
