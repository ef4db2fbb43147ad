/*
 * Backs the trade settings sheet. The basic page edits copies of the switches and system keys
 * taken from TradeBaseConfig, checking each number and the keypad variety against the futures
 * variety table, and onOk writes both back. The per-variety page reads its defaults straight from
 * the FuturesTable records. It writes an edited record through replaceFutVarity only when a value
 * changed. A null table gives an empty variety page and refuses any keypad variety.
 */
#include "tradeview/trade_config_sheet.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "market/futures_table.h"
#include "platform/gbk_text.h"
#include "trade/trade_settings.h"

namespace qz {
namespace {

// Only a whole decimal integer is accepted. Empty text, trailing characters such as "12a", a
// leading '+' or space, or a value outside int all give nullopt; a leading '-' parses.
std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// At most two letters. letter2 counts only when letter1 is set, so a zero letter1 gives an empty
// code.
std::string lettersOf(const FutVarity& v) {
  std::string out;
  if (v.letter1) out += v.letter1;
  if (v.letter1 && v.letter2) out += v.letter2;
  return out;
}

// Only ASCII letters are folded; GBK bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLettersIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

CTradePzCfgPage::CTradePzCfgPage(FuturesTable* futures) : m_futures(futures) {}

std::vector<TradePzRow> CTradePzCfgPage::rows() const {
  std::vector<TradePzRow> out;
  if (!m_futures) return out;
  for (const FutVarity& v : m_futures->futVarities()) {
    char tick[32];
    // Example: a step of 0.5 shows as "0.500".
    std::snprintf(tick, sizeof tick, "%.3f", v.priceStep);
    out.push_back({lettersOf(v), tick, std::to_string(v.defaultLots), std::to_string(v.defaultStopLoss),
                   std::to_string(v.defaultTakeProfit), std::to_string(v.defaultTrailingStop)});
  }
  return out;
}

std::string CTradePzCfgPage::editCaption(size_t row) const {
  if (!m_futures || row >= m_futures->futVarities().size()) return {};
  return "合约代码: " + lettersOf(m_futures->futVarities()[row]);
}

TradePzDefaults CTradePzCfgPage::defaults(size_t row) const {
  if (!m_futures || row >= m_futures->futVarities().size()) return {};
  const FutVarity& v = m_futures->futVarities()[row];
  return {v.defaultLots, v.defaultStopLoss, v.defaultTakeProfit, v.defaultTrailingStop};
}

bool CTradePzCfgPage::applyDefaults(size_t row, const TradePzDefaults& values) {
  if (!m_futures || row >= m_futures->futVarities().size()) return false;
  // The edit works on a copy; the table's record stays untouched until replaceFutVarity succeeds.
  FutVarity v = m_futures->futVarities()[row];
  // A value outside 0..4999 is silently ignored and that field keeps its old value. Example: lots
  // 5000 with stop loss 20 changes only the stop loss.
  auto inRange = [](int x) { return x >= 0 && x <= TradePzDefaults::kMax; };
  if (inRange(values.lots)) v.defaultLots = values.lots;
  if (inRange(values.stopLoss)) v.defaultStopLoss = static_cast<uint16_t>(values.stopLoss);
  if (inRange(values.takeProfit)) v.defaultTakeProfit = static_cast<uint16_t>(values.takeProfit);
  if (inRange(values.trailingStop)) v.defaultTrailingStop = static_cast<uint16_t>(values.trailingStop);
  const FutVarity& old = m_futures->futVarities()[row];
  // When nothing changed, the result is true and nothing is written.
  if (v.defaultLots == old.defaultLots && v.defaultStopLoss == old.defaultStopLoss &&
      v.defaultTakeProfit == old.defaultTakeProfit && v.defaultTrailingStop == old.defaultTrailingStop)
    return true;
  return m_futures->replaceFutVarity(row, v);
}

// Built once on first call, in TradeSwitches index order (27 entries). Entry 15 is empty because
// its control shows kRiskFormulaTexts, and entry 21 is the font-size label.
const std::array<const char*, TradeSwitches::kCount>& CTradeConfigSheet::switchTexts() {
  static const std::array<const char*, TradeSwitches::kCount> texts{
      "一键下单需确认",
      "普通下单和快速平仓需确认",
      "撤单需确认",
      "预埋单委托发送需确认",
      "一键下单开仓采用默认止损点数止损",
      "一键下单开仓采用默认止盈点数止盈",
      "反手单与平仓单同时申报(会冻结双份资金)",
      "2.选用简易下单窗口",
      "4.启用小键盘下单模式",
      "1.启用多帐户批量下单",
      "如果开仓下单启用了与行情联动",
      "3.下单后窗口继续保留以便连续下单",
      "一键下单的报单,",
      "清除上次报单手数",
      "采用键盘一键下单(不选:用鼠标一键下单)",
      "",  // the risk formula: two choices, kRiskFormulaTexts
      "隐藏手数快捷输入按钮",
      "委托价格排在委托手数后",
      "性能优化(若帐户很多或委托单很多,启用)",
      "一键下单按默认追踪止损点数追踪止损",
      "简易下单窗口止损止盈按一键下单规则",
      kListFontSizeLabel,
      "启用对价快速平仓",
      "隐藏FAK FOK交易指令选择",
      "隐藏价格联动选择",
      "隐藏下单窗口行情显示",
      "最简洁",
  };
  return texts;
}

const char* CTradeConfigSheet::numberLabel(TradeNumberField field) {
  switch (field) {
    case TradeNumberField::PriceMaskDigits: return "价格输入框默认修改位数:";
    case TradeNumberField::OnekeyWtAutoDelSecs: return kOneKeyCancelSuffix;
    case TradeNumberField::PriceMoreDots: return "对价时超价点数:";
    case TradeNumberField::GuajiaMoreDots: return "挂价时超价点数:";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

CTradeConfigSheet::CTradeConfigSheet(TradeBaseConfig& config, TradeSettings& settings, FuturesTable* futures)
    : switches(config.switches()), keys(config.keys()), m_config(config), m_settings(settings), m_futures(futures),
      m_varieties(futures) {}

std::string CTradeConfigSheet::numberText(TradeNumberField field) const {
  switch (field) {
    case TradeNumberField::PriceMaskDigits: return std::to_string(keys.priceMaskDigits);
    case TradeNumberField::OnekeyWtAutoDelSecs: return std::to_string(keys.onekeyWtAutoDelSecs);
    case TradeNumberField::PriceMoreDots: return std::to_string(keys.priceMoreDots);
    case TradeNumberField::GuajiaMoreDots: return std::to_string(keys.guajiaMoreDots);
  }
  return {};
}

bool CTradeConfigSheet::setNumber(TradeNumberField field, std::string_view text) {
  const auto v = parseInt(text);
  if (!v) return false;
  switch (field) {
    case TradeNumberField::PriceMaskDigits:
      // Ranges: mask digits 0..9, cancel seconds 1..100, both dot counts 0..100. A refused value
      // leaves the key unchanged.
      if (*v < 0 || *v > 9) return false;
      keys.priceMaskDigits = *v;
      return true;
    case TradeNumberField::OnekeyWtAutoDelSecs:
      if (*v < 1 || *v > 100) return false;
      keys.onekeyWtAutoDelSecs = *v;
      return true;
    case TradeNumberField::PriceMoreDots:
    case TradeNumberField::GuajiaMoreDots:
      if (*v < 0 || *v > 100) return false;
      (field == TradeNumberField::PriceMoreDots ? keys.priceMoreDots : keys.guajiaMoreDots) = *v;
      return true;
  }
  return false;
}

// Example: a stored "1 cu x" gives "cu". With a single space, everything after it is returned.
// With no space, the result is empty.
std::string CTradeConfigSheet::keypadVarietyText() const {
  // "%x %s %s": the letters are the second field.
  const std::string& v = keys.varitySmlKbdDefault;
  const size_t a = v.find(' ');
  if (a == std::string::npos) return {};
  const size_t b = v.find(' ', a + 1);
  return v.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

bool CTradeConfigSheet::setKeypadVariety(std::string_view letters) {
  if (letters.empty()) {
    keys.varitySmlKbdDefault.clear();
    return true;
  }
  // More than two letters, or a null table, fail without any lookup.
  if (letters.size() > 2 || !m_futures) return false;
  const auto& varieties = m_futures->futVarities();
  auto it = std::find_if(varieties.begin(), varieties.end(), [&](const FutVarity& v) { return lettersOf(v) == letters; });
  // An exact match is tried first, so a case-insensitive match is used only when no variety has
  // exactly these letters.
  if (it == varieties.end())
    it = std::find_if(varieties.begin(), varieties.end(),
                      [&](const FutVarity& v) { return sameLettersIgnoringCase(lettersOf(v), letters); });
  if (it == varieties.end()) return false;
  char market[4];
  // The market byte is written as lowercase hex without padding, e.g. 28 becomes "1c". At most
  // "ff" plus the terminator fits the four bytes.
  std::snprintf(market, sizeof market, "%x", static_cast<unsigned>(static_cast<uint8_t>(it->key[0])));
  // The table's spelling of the letters is stored, not the case the user typed.
  keys.varitySmlKbdDefault = std::string(market) + " " + lettersOf(*it) + " " + std::string(fixedField(it->key + 1, 3));
  return true;
}

std::string CTradeConfigSheet::hotKey(size_t field) const {
  return field < keys.onekeyHot.size() ? std::string(1, keys.onekeyHot[field]) : std::string();
}

std::string CTradeConfigSheet::typeHotKey(size_t field, std::string_view text) {
  if (field >= keys.onekeyHot.size()) return {};
  // Only a single digit replaces the field. Otherwise the previous digit is returned so the field
  // shows it again; a field index out of range gives empty text.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') keys.onekeyHot[field] = text[0];
  return hotKey(field);
}

bool CTradeConfigSheet::onOk() {
  // Both saves run even when the first fails, because each result is taken before they are
  // combined.
  const bool switchesStored = m_config.saveSwitches(switches);
  const bool keysStored = m_config.saveKeys(m_settings.profile(), keys);
  return switchesStored && keysStored;
}

}  // namespace qz
