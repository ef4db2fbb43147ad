#include "trade/trade_base_config.h"

#include "platform/profile_file.h"

namespace qz {

TradeSwitches TradeSwitches::fromBytes(std::string_view) { return {}; }
std::string TradeSwitches::toBytes() const { return std::string(kCount, '\0'); }
void TradeSwitches::set(TradeSwitch, bool) {}
void TradeSwitches::setRiskFormula(int) {}
void TradeSwitches::setListFontSize(int) {}
int TradeSwitches::riskFormula() const { return 0; }
int TradeSwitches::listFontSize() const { return 0; }

TradeBaseConfig::TradeBaseConfig(std::filesystem::path home) : m_path(std::move(home) / kTradeBaseConfigFileName) {}
void TradeBaseConfig::load(const ProfileFile&) {}
bool TradeBaseConfig::saveSwitches(const TradeSwitches&) { return false; }
bool TradeBaseConfig::saveKeys(ProfileFile&, const TradeSystemKeys&) { return false; }
TradeSystemKeys TradeBaseConfig::readKeys(const ProfileFile&) { return {}; }
bool TradeBaseConfig::writeChangedKeys(ProfileFile&, const TradeSystemKeys&, const TradeSystemKeys&) { return false; }

}  // namespace qz
