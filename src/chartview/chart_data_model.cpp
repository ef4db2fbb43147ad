#include "chartview/chart_data_model.h"

#include <cstdio>
#include <filesystem>

#include "former/former_records.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/host_services.h"

namespace qz {

namespace {

// Fixed columns after the date (and time).
enum Fixed { kOpen, kHigh, kLow, kClose, kVolume, kInterest };

}  // namespace

ChartDataModel::ChartDataModel(ChartDataSource source) : m_source(std::move(source)) {
  if (m_source.priceDivisor <= 0) m_source.priceDivisor = 1;
  m_minutes = isMinuteClass(m_source.period);
  m_columns.push_back({"日期", 90});
  if (m_minutes) m_columns.push_back({"时间", 70});
  for (const char* t : {"开盘", "最高", "最低", "收盘", "成交量"}) m_columns.push_back({t, 70});
  if (m_source.withOpenInterest) m_columns.push_back({"持仓量", 70});
  for (const auto& c : m_source.indicators) m_columns.push_back({c.name, 70});
}

std::string ChartDataModel::priceText(int32_t value) const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", m_source.decimals,
                static_cast<double>(value) / static_cast<double>(m_source.priceDivisor));
  return buf;
}

std::string ChartDataModel::dateText(int32_t time) const {
  const ChinaDateTime t = toChinaTime(time);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string ChartDataModel::timeText(int32_t time, bool seconds) const {
  const ChinaDateTime t = toChinaTime(time);
  char buf[16];
  if (seconds) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  }
  return buf;
}

std::string ChartDataModel::cell(size_t row, size_t column) const {
  if (row >= m_source.bars.size() || column >= m_columns.size()) return {};
  const KLineBar& b = m_source.bars[row];
  if (column == 0) return dateText(b.time);
  size_t c = column - 1;
  if (m_minutes) {
    if (c == 0) return timeText(b.time, false);
    --c;
  }
  switch (c) {
    case kOpen: return priceText(b.open);
    case kHigh: return priceText(b.high);
    case kLow: return priceText(b.low);
    case kClose: return priceText(b.close);
    case kVolume: return std::to_string(b.volume);
    default: break;
  }
  c -= kInterest;
  if (m_source.withOpenInterest) {
    if (c == 0) return std::to_string(b.extra);
    --c;
  }
  if (c >= m_source.indicators.size()) return {};
  const auto& ind = m_source.indicators[c];
  if (row >= ind.values.size() || ind.values[row] == kFormerInvalid) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", ind.decimals, static_cast<double>(ind.values[row]));
  return buf;
}

std::string ChartDataModel::marketPrefix(uint8_t market) {
  if (market <= 31) return "sh";
  if (market < 0x30) return "sz";
  switch (market) {
    case '0': return "shfe";
    case '1': return "dce";
    case '2': return "zce";
    case '5': return "cff";
    case 0x40:
    case 'u': return "lme";
    case 'A': return "ny";
    case 'B': return "cbot";
    case 'F': return "hz";
    case 'G': return "fx";
    default: break;
  }
  if (market >= 'P' && market <= 'S') return "hk";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", market);
  return buf;
}

std::string ChartDataModel::defaultFileName() const {
  return marketPrefix(m_source.market) + "_" + m_source.code.substr(0, 6) + "_" + m_source.periodTitle;
}

std::string ChartDataModel::fileContent() const {
  std::string out;
  const auto& bars = m_source.bars;
  const size_t first = bars.size() > kSavedBars ? bars.size() - kSavedBars : 0;
  for (size_t i = first; i < bars.size(); ++i) {
    const KLineBar& b = bars[i];
    out += dateText(b.time);
    if (m_minutes) out += "\t" + timeText(b.time, true);
    for (int32_t p : {b.open, b.high, b.low, b.close}) out += "\t" + priceText(p);
    out += "\t" + std::to_string(b.volume);
    if (m_source.withOpenInterest) out += "\t" + std::to_string(b.extra);
    out += "\r\n";
  }
  return out;
}

std::optional<std::string> ChartDataModel::save(HostServices& host) const {
  FileChooserRequest request;
  request.caption = "保存";
  request.fileName = defaultFileName();
  request.filter = "数据导出 (*.txt)";
  auto chosen = host.chooseSaveFile(request);
  if (!chosen || chosen->empty()) return std::nullopt;
  std::filesystem::path path(*chosen);
  // The dialog's default extension: a name without one gets ".txt".
  if (!path.has_extension()) path += ".txt";
  if (!writeFileAtomic(path, fileContent())) {
    host.messageBox("文件保存失败!", "保存", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return std::nullopt;
  }
  return path.string();
}

}  // namespace qz
