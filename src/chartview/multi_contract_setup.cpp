/*
 * Encodes and checks the setup of the multi-contract chart: the offered periods and
 * continuous-series texts, the rule that keeps continuous legs off minute periods, and the fixed
 * 1316-byte record. The record holds four leg entries of 10 bytes (40), two market flag bytes, a
 * 4-byte period, a mode byte, two 4-byte floats and a 1261-byte layout: 40+2+4+1+4+4+1261 = 1316.
 * record() writes this layout and fromRecord() reads it back, refusing any value the dialog could
 * not have produced.
 */
#include "chartview/multi_contract_setup.h"

#include <cmath>
#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

const std::vector<MultiContractSetup::PeriodChoice>& MultiContractSetup::periods() {
  // Built once on first call; offers() and the dialog both read this order.
  static const std::vector<PeriodChoice> list{
      {KLinePeriod::Day, "日"},          {KLinePeriod::Week, "周"},          {KLinePeriod::Month, "月"},
      {KLinePeriod::Minute1, "分钟即时"}, {KLinePeriod::Minute5, "5分钟"},    {KLinePeriod::Minute15, "15分钟"},
      {KLinePeriod::Minute30, "30分钟"},  {KLinePeriod::Minute60, "60分钟"},  {KLinePeriod::Minute120, "120分钟"},
  };
  return list;
}

bool MultiContractSetup::offers(KLinePeriod period) {
  for (const PeriodChoice& c : periods())
    if (c.period == period) return true;
  return false;
}

const std::vector<MultiContractSetup::SeriesChoice>& MultiContractSetup::seriesChoices() {
  static const std::vector<SeriesChoice> list{{0, "合约"}, {1, "C1"}, {2, "C2"},   {3, "C3"},  {4, "C4"},
                                              {5, "C5"},   {6, "C6"}, {7, "主力"}, {8, "指数"}};
  return list;
}

// Only legs A and B are checked: an auxiliary leg D or E with a series never counts.
bool MultiContractSetup::continuousLeg() const {
  for (int leg : {A, B})
    if (legs[static_cast<size_t>(leg)] && legs[static_cast<size_t>(leg)]->series != 0) return true;
  return false;
}

// A minute-class period is refused only together with a continuous leg; day, week and month always
// pass.
std::optional<std::string> MultiContractSetup::refusal() const {
  if (continuousLeg() && isMinuteClass(period)) return std::string(kMultiContractPeriodRefusal);
  return std::nullopt;
}

namespace {

constexpr size_t kLegEntryBytes = 10;
constexpr size_t kLayoutBytes = 1261;
constexpr uint8_t kLastSeries = 8;

}  // namespace

std::string MultiContractSetup::record() const {
  ByteWriter w;
  for (const auto& leg : legs) {
    // An absent leg is written as ten zero bytes, which fromRecord reads back as no leg.
    if (!leg) {
      w.zeros(kLegEntryBytes);
      continue;
    }
    // The key's raw bytes go out as they are in memory, followed by the 16-bit table index and the
    // series byte.
    w.bytes(std::string_view(reinterpret_cast<const char*>(&leg->key), sizeof(CodeKey)));
    w.u16(leg->tableIndex);
    w.u8(leg->series);
  }
  w.u8(marketFlags[0]);
  w.u8(marketFlags[1]);
  w.u32(static_cast<uint32_t>(period));
  w.u8(mode == MultiContractMode::Spread ? 1 : 0);
  w.f32(weight);
  w.f32(constant);
  // A layout with no panes is stored as all zeros, so its first byte, the pane count, reads back
  // as 0; a longer layout is cut and a shorter one padded to 1261 bytes.
  if (layout && layout->paneCount() > 0) {
    std::string bytes = layout->bytes();
    bytes.resize(kLayoutBytes, '\0');
    w.bytes(bytes);
  } else {
    w.zeros(kLayoutBytes);
  }
  return w.release();
}

std::optional<MultiContractSetup> MultiContractSetup::fromRecord(std::string_view bytes) {
  // Bytes past 1316 are not read.
  if (bytes.size() < kMultiContractSetupBytes) return std::nullopt;
  ByteReader r(bytes.substr(0, kMultiContractSetupBytes));
  MultiContractSetup s;
  for (auto& leg : s.legs) {
    const std::string_view key = r.bytes(sizeof(CodeKey));
    const uint16_t index = r.u16();
    const uint8_t series = r.u8();
    if (!r.ok()) return std::nullopt;
    // An all-zero key marks an absent leg and is skipped before its series is checked.
    if (key.find_first_not_of('\0') == std::string_view::npos) continue;
    if (series > kLastSeries) return std::nullopt;
    leg = MultiContractLegEntry{CodeKey::fromBytes(key.data()), index, series};
  }
  s.marketFlags[0] = r.u8();
  s.marketFlags[1] = r.u8();
  const uint32_t period = r.u32();
  const uint8_t mode = r.u8();
  s.weight = r.f32();
  s.constant = r.f32();
  const std::string_view layout = r.bytes(kLayoutBytes);
  // complete() requires legs A and B, so a record with only D or E is refused.
  if (!r.ok() || mode > 1 || !std::isfinite(s.weight) || !std::isfinite(s.constant) || !s.complete())
    return std::nullopt;
  // Values above 0xFF are refused before the cast, so only a period in periods() is accepted.
  if (period > 0xFF || !offers(static_cast<KLinePeriod>(period))) return std::nullopt;
  s.period = static_cast<KLinePeriod>(period);
  s.mode = mode == 1 ? MultiContractMode::Spread : MultiContractMode::Ratio;
  // Pane count 0: no layout of its own.
  if (layout[0] != 0) s.layout = ChartLayout::parse(layout).value_or(ChartLayout{});
  return s;
}

}  // namespace qz
