#pragma once
// The trade settings sheet `CTradeConfigSheet` ("下单设置" / "朔衡交易师设置") as a model: the basic
// page "基本" (the 27 switches and the numbers), the hot-key page "快捷键" and the per-variety page
// `CTradePzCfgPage` with its edit dialog. The Qt sheet shows it; the rules are tested here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trade/trade_base_config.h"

namespace qz {

class FuturesTable;
class TradeSettings;

inline constexpr const char* kTradeConfigCaption = "朔衡交易师设置";
inline constexpr const char* kTradeConfigCaptionFromTrade = "下单设置";
// What the sheet says when the keypad variety is unknown or a file cannot be written.
inline constexpr const char* kUnknownVarietyText = "小键盘下单默认品种不存在!";
inline constexpr const char* kTradeConfigWriteFailedText = "保存设置失败!";
inline constexpr const char* kVarietyFileWriteFailedText = "保存品种设置失败!";

// One numeric field of the basic page.
enum class TradeNumberField {
  PriceMaskDigits,      // "价格输入框默认修改位数:"
  OnekeyWtAutoDelSecs,  // the N of "一键下单的报单," N "秒不成交则撤单"
  PriceMoreDots,        // "对价时超价点数:"
  GuajiaMoreDots,       // "挂价时超价点数:"
};

// A row of the per-variety list.
struct TradePzRow {
  std::string code;  // variety letters, e.g. "cu"
  std::string tickSize, lots, stopLoss, takeProfit, trailingStop;  // "最小价位" "%.3f" and the defaults
};

// The per-variety edit dialog's four values.
struct TradePzDefaults {
  int lots = 0, stopLoss = 0, takeProfit = 0, trailingStop = 0;
  static constexpr int kMax = 4999;
};

class CTradePzCfgPage {
 public:
  static constexpr const char* kTitle = "品种设置";
  static constexpr const char* kColumns[] = {"品种", "最小价位", "默认手数", "默认止损", "默认止盈", "默认追踪止损"};
  static constexpr const char* kEditLabels[] = {"默认下单手数", "默认止损点数", "默认止盈点数", "默认追踪止损点数"};

  // `futures` may be null (no variety table yet): the page is then empty.
  explicit CTradePzCfgPage(FuturesTable* futures);

  std::vector<TradePzRow> rows() const;
  // The edit dialog's caption line "合约代码: " + code, and its values.
  std::string editCaption(size_t row) const;
  TradePzDefaults defaults(size_t row) const;
  // The edit dialog's OK: each value in 0..4999 replaces the record's (others keep theirs); when
  // anything changed the variety file is rewritten. False when the row does not exist or the file
  // could not be written (the record then keeps its old values).
  bool applyDefaults(size_t row, const TradePzDefaults& values);

 private:
  FuturesTable* m_futures;
};

class CTradeConfigSheet {
 public:
  static constexpr const char* kBasicTitle = "基本";
  static constexpr const char* kHotKeyTitle = "快捷键";
  // Texts of the switch controls by index (the two multi-valued bytes name their labels).
  static const std::array<const char*, TradeSwitches::kCount>& switchTexts();
  static const char* numberLabel(TradeNumberField field);
  // Switch 10 has a second line; switch 12 is followed by the seconds field and this text.
  static constexpr const char* kLinkedStopLossSecondLine = "则采用默认止损点数止损并联动";
  static constexpr const char* kOneKeyCancelSuffix = "秒不成交则撤单";
  static constexpr const char* kRiskFormulaTexts[] = {"保证金/权益*100% ", "权益/保证金"};
  static constexpr const char* kListFontSizeLabel = "交易管理窗列表字号(0-2):";
  static constexpr const char* kWtFocusLabel = "下单后焦点:";
  static constexpr const char* kSelTradeWayLabel = "双击行情:";
  static constexpr const char* kKeypadVarietyLabel = "小键盘下单默认品种:";
  static constexpr const char* kHotKeyLabels[] = {"对卖价买", "挂买价买", "对买价卖", "挂卖价卖", "最新价买", "最新价卖"};

  // `futures` may be null. The config must be loaded from the settings' profile.
  CTradeConfigSheet(TradeBaseConfig& config, TradeSettings& settings, FuturesTable* futures);

  // The sheet's caption: kTradeConfigCaption from the main menu, kTradeConfigCaptionFromTrade
  // from the trade window.
  std::string caption = kTradeConfigCaption;

  // Basic page: the edited switches and keys (copies until OK).
  TradeSwitches switches;
  TradeSystemKeys keys;

  // Number fields as text; setNumber refuses (false, unchanged) text that is not a number in range.
  std::string numberText(TradeNumberField field) const;
  bool setNumber(TradeNumberField field, std::string_view text);

  // "小键盘下单默认品种:" shows the variety letters; setting looks the one- or two-letter code up in
  // the variety table and stores "%x %s %s" (market byte, letters, variety code). Empty text clears
  // it. False when the code is not a known variety.
  std::string keypadVarietyText() const;
  bool setKeypadVariety(std::string_view letters);

  // Hot-key page: six one-digit fields. A field given a digit takes it; any other character puts
  // the previous digit back. Returns the field's text after the edit.
  std::string hotKey(size_t field) const;
  std::string typeHotKey(size_t field, std::string_view text);

  CTradePzCfgPage& varieties() { return m_varieties; }

  // OK: writes "TaBaseCfg.dat" when a switch changed and each "System" key whose value changed.
  // False when a write failed.
  bool onOk();

 private:
  TradeBaseConfig& m_config;
  TradeSettings& m_settings;
  FuturesTable* m_futures;
  CTradePzCfgPage m_varieties;
};

}  // namespace qz
