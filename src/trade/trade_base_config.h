#pragma once
// The trade configuration other parts read: the 27 switches of "TaBaseCfg.dat" (one byte each,
// 0 off, 1 on) and the numbers kept as "System" keys of "TqTrade.ini", each with its default,
// range and fallback. The byte layout is described in docs/trade-settings.md.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class ProfileFile;

inline constexpr const char* kTradeBaseConfigFileName = "TaBaseCfg.dat";

enum class TradeSwitch : size_t {
  ConfirmOneKey = 0,            // "一键下单需确认"
  ConfirmOrder = 1,             // "普通下单和快速平仓需确认"
  ConfirmCancel = 2,            // "撤单需确认"
  ConfirmParked = 3,            // "预埋单委托发送需确认"
  OneKeyDefaultStopLoss = 4,    // "一键下单开仓采用默认止损点数止损"
  OneKeyDefaultTakeProfit = 5,  // "一键下单开仓采用默认止盈点数止盈"
  ReverseWithClose = 6,         // "反手单与平仓单同时申报(会冻结双份资金)"
  SimpleOrderWindow = 7,        // "2.选用简易下单窗口"
  KeypadOrders = 8,             // "4.启用小键盘下单模式"
  BatchOrders = 9,              // "1.启用多帐户批量下单"
  LinkedStopLoss = 10,          // "如果开仓下单启用了与行情联动"
  KeepOrderWindow = 11,         // "3.下单后窗口继续保留以便连续下单"
  OneKeyAutoCancel = 12,        // "一键下单的报单," N "秒不成交则撤单"
  ClearLastLots = 13,           // "清除上次报单手数"
  KeyboardOneKey = 14,          // "采用键盘一键下单(不选:用鼠标一键下单)"
  RiskFormula = 15,             // 0 "保证金/权益*100% ", 1 "权益/保证金"
  HideLotButtons = 16,          // "隐藏手数快捷输入按钮"
  PriceAfterLots = 17,          // "委托价格排在委托手数后"
  Performance = 18,             // "性能优化(若帐户很多或委托单很多,启用)"
  OneKeyTrailingStop = 19,      // "一键下单按默认追踪止损点数追踪止损"
  SimpleWindowOneKeyRules = 20, // "简易下单窗口止损止盈按一键下单规则"
  ListFontSize = 21,            // 0..2, "交易管理窗列表字号(0-2):"
  OppositeQuickClose = 22,      // "启用对价快速平仓"
  HideFakFok = 23,              // "隐藏FAK FOK交易指令选择"
  HidePriceLink = 24,           // "隐藏价格联动选择"
  HideOrderQuotes = 25,         // "隐藏下单窗口行情显示"
  Simplest = 26,                // "最简洁"
};

// The 27 bytes as read, with the read rules applied.
class TradeSwitches {
 public:
  static constexpr size_t kCount = 27;
  // Orders and fills the lists reserve at once with the performance switch.
  static constexpr size_t kPerformanceOrders = 12000;
  static constexpr size_t kPerformanceFills = 8000;

  // The file's bytes: a missing or short file gives all switches off; extra bytes are ignored.
  static TradeSwitches fromBytes(std::string_view bytes);
  std::string toBytes() const;

  uint8_t value(TradeSwitch s) const { return m_bytes[static_cast<size_t>(s)]; }
  bool on(TradeSwitch s) const { return value(s) != 0; }
  // Sets one switch the way the basic page does: "最简洁" sets or clears the four switches it
  // stands for; clearing any of those four clears "最简洁".
  void set(TradeSwitch s, bool on);
  // The two multi-valued bytes.
  void setRiskFormula(int formula);      // 0 or 1
  void setListFontSize(int size);        // 0..2
  // 0 "保证金/权益*100% ", 1 "权益/保证金" (a stored value above 1 reads as 1).
  int riskFormula() const;
  // 0..2 (a stored value above 2 reads as 0).
  int listFontSize() const;
  bool performanceMode() const { return on(TradeSwitch::Performance); }

  bool operator==(const TradeSwitches&) const = default;

 private:
  std::array<uint8_t, kCount> m_bytes{};
};

// The "System" keys of the trade configuration, read with their fallbacks.
struct TradeSystemKeys {
  static constexpr int kPriceMaskDigitsDefault = 2;
  static constexpr int kOnekeyWtAutoDelSecsDefault = 9;
  static constexpr int kTaHeightDefault = 250;
  static constexpr int kTaHeightMin = 130;
  static constexpr int kTaHeightFallback = 150;
  static constexpr const char* kOnekeyHotDefault = "123479";
  static constexpr int kExpiryWarnDaysMax = 365;

  int priceMaskDigits = kPriceMaskDigitsDefault;          // "PriceMaskDigtals", 0..9
  int onekeyWtAutoDelSecs = kOnekeyWtAutoDelSecsDefault;  // "OnekeyWtAutoDelSecs", 1..100
  int priceMoreDots = 0;                                  // "PriceMoreDots", 0..100
  int guajiaMoreDots = 0;                                 // "GuajiaMoreDots", 0..100
  int wtFocus = 0;                                        // "WtFocus", 0..7
  std::string varitySmlKbdDefault;                        // "VaritySmlKbdDefault", "%x %s %s" or empty
  std::string onekeyHot = kOnekeyHotDefault;              // "OnekeyHot", six digits
  std::optional<double> cof2ListsTrade;                   // "Cof2ListsTrade", in (0.1, 0.9)
  uint16_t taIndex = 0;                                   // "TaIndex"
  int taHeight = kTaHeightDefault;                        // "TaHeigt", at least 130
  std::string taBidAsk2WtPrice;                           // "TaBidAsk2WtPrice"
  int selTradeWay = 1;                                    // "SelTradeWay", 1..3
  // Positions whose contract expires within this many days are listed after the first position
  // answer of a login; 0 turns the list off.
  int expiryWarnDays = 0;                                 // "ExpiryWarnDays", 0..365

  bool operator==(const TradeSystemKeys&) const = default;
};

// The labels of the "WtFocus" choices and of "SelTradeWay" (1..3 -> [0..2]).
inline constexpr const char* kWtFocusTexts[] = {"手数", "价格", "合约", "下单按钮", "客户(多帐户批量)", "方式(多帐户批量)",
                                                "买卖", "开平仓"};
inline constexpr const char* kSelTradeWayTexts[] = {"先本系统填单", "跳到交易程序", "禁用闪电下单"};

class TradeBaseConfig {
 public:
  // `home` is the terminal home; the switches live in home/"TaBaseCfg.dat".
  explicit TradeBaseConfig(std::filesystem::path home);

  // Reads the switches file and the "System" keys of `profile` ("TqTrade.ini").
  void load(const ProfileFile& profile);
  const TradeSwitches& switches() const { return m_switches; }
  const TradeSystemKeys& keys() const { return m_keys; }

  // Stores new switches: the file is rewritten (atomically) only when a byte changed. False when
  // writing failed (the switches in memory then stay as they were).
  bool saveSwitches(const TradeSwitches& switches);
  // Stores new keys: each key whose value changed is set in `profile` and the profile saved.
  bool saveKeys(ProfileFile& profile, const TradeSystemKeys& keys);

  static TradeSystemKeys readKeys(const ProfileFile& profile);
  // Sets in `profile` every key of `now` that differs from `before`; true when any was set.
  static bool writeChangedKeys(ProfileFile& profile, const TradeSystemKeys& before, const TradeSystemKeys& now);

  const std::filesystem::path& switchesPath() const { return m_path; }

 private:
  std::filesystem::path m_path;
  TradeSwitches m_switches;
  TradeSystemKeys m_keys;
};

}  // namespace qz
