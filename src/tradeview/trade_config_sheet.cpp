#include "tradeview/trade_config_sheet.h"

namespace qz {

CTradePzCfgPage::CTradePzCfgPage(FuturesTable* futures) : m_futures(futures) {}
std::vector<TradePzRow> CTradePzCfgPage::rows() const { return {}; }
std::string CTradePzCfgPage::editCaption(size_t) const { return {}; }
TradePzDefaults CTradePzCfgPage::defaults(size_t) const { return {}; }
bool CTradePzCfgPage::applyDefaults(size_t, const TradePzDefaults&) { return false; }

const std::array<const char*, TradeSwitches::kCount>& CTradeConfigSheet::switchTexts() {
  static const std::array<const char*, TradeSwitches::kCount> texts{};
  return texts;
}
const char* CTradeConfigSheet::numberLabel(TradeNumberField) { return ""; }
CTradeConfigSheet::CTradeConfigSheet(TradeBaseConfig& config, TradeSettings& settings, FuturesTable* futures)
    : m_config(config), m_settings(settings), m_futures(futures), m_varieties(futures) {}
std::string CTradeConfigSheet::numberText(TradeNumberField) const { return {}; }
bool CTradeConfigSheet::setNumber(TradeNumberField, std::string_view) { return false; }
std::string CTradeConfigSheet::keypadVarietyText() const { return {}; }
bool CTradeConfigSheet::setKeypadVariety(std::string_view) { return false; }
std::string CTradeConfigSheet::hotKey(size_t) const { return {}; }
std::string CTradeConfigSheet::typeHotKey(size_t, std::string_view) { return {}; }
bool CTradeConfigSheet::onOk() { return false; }

}  // namespace qz
