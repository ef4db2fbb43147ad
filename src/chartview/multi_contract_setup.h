#pragma once
// What the multi-contract chart is opened with, and the rules of its setup dialog
// ("多合约(套利)分析", command 32997): the legs A and B (picked on a board with "选为合约A(套利等)"
// and "选为合约B(套利等)"), up to two auxiliary legs D and E for formulas, each with its
// continuous series ("相对合约"), the period, the mode shown first ("首次显示:" 比价 or 差价)
// and the spread's weight and constant ("差价: 合约C = 合约A x" w "- 合约B +" c).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/kline_period.h"
#include "chart/multi_contract_series.h"
#include "chartview/chart_layout.h"
#include "market/code_records.h"

namespace qz {

inline constexpr uint32_t kCmdMultiContract = 32997;  // "多合约(套利)分析"
inline constexpr const char* kMultiContractPeriodRefusal = "相对合约连续图 周期只能选日、月、周!";

// One leg: the instrument, its table index and its continuous series (0 the contract itself,
// 1..6 the relative months, 7 main "主力", 8 index "指数").
struct MultiContractLegEntry {
  CodeKey key;
  uint16_t tableIndex = kNoIndex;
  uint8_t series = 0;

  friend bool operator==(const MultiContractLegEntry&, const MultiContractLegEntry&) = default;
};

// The setup as a 1316-byte record (the multi-contract page's settings in a screen file; laid
// out byte by byte in docs/chart.md): four 10-byte leg entries A, B, D, E (7-byte key, 16-bit
// table index, series; an absent leg is all zero), the MarketFlags of A and B, the period
// (int32), the mode (0 ratio, 1 spread), the weight and the constant (float32), then the
// 1261-byte chart layout record (pane count 0: the default panes).
inline constexpr size_t kMultiContractSetupBytes = 1316;

struct MultiContractSetup {
  enum Leg { A = 0, B = 1, D = 2, E = 3 };
  std::array<std::optional<MultiContractLegEntry>, 4> legs;
  std::array<uint8_t, 2> marketFlags{};  // of A and B, as resolved when the chart was made
  KLinePeriod period = KLinePeriod::Day;
  MultiContractMode mode = MultiContractMode::Ratio;
  float weight = 1;
  float constant = 0;
  std::optional<ChartLayout> layout;  // none: the default panes

  // The periods offered, with their texts, in list order.
  struct PeriodChoice {
    KLinePeriod period;
    const char* text;
  };
  static const std::vector<PeriodChoice>& periods();
  // Whether the chart offers a period (its period menu holds these only).
  static bool offers(KLinePeriod period);
  // The "相对合约" list: series number and text.
  struct SeriesChoice {
    uint8_t series;
    const char* text;
  };
  static const std::vector<SeriesChoice>& seriesChoices();

  // Whether a leg names a continuous series (only day, week and month then).
  bool continuousLeg() const;
  // OK is possible with both A and B.
  bool complete() const { return legs[A].has_value() && legs[B].has_value(); }
  // The refusal OK shows, or nullopt when the setup may open the chart.
  std::optional<std::string> refusal() const;

  // The 1316-byte record.
  std::string record() const;
  // nullopt when the bytes are not a record: fewer than 1316 (more are ignored: a screen file
  // adds one), a period the chart does not offer, a mode, series or weight out of range, or no
  // leg A or B. A layout record that does not parse gives an empty layout (the page then shows
  // its defaults and says so).
  static std::optional<MultiContractSetup> fromRecord(std::string_view bytes);

  friend bool operator==(const MultiContractSetup&, const MultiContractSetup&) = default;
};

}  // namespace qz
