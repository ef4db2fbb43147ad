/*
 * The constructor builds the column list once from the source, and cell formats each cell on
 * demand. A tick series reads each bar slot as a deal record. Other bars give date, optional time,
 * prices, volume, optional open interest and then the indicator columns, in that order. cell walks
 * the column index through these optional groups by subtracting each one it passes, so the
 * constructor and cell must add the groups in the same order. fileContent and save reuse the same
 * formatting for the export.
 */
#include "chartview/chart_data_model.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chart/tick_series.h"
#include "former/former_records.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/host_services.h"
#include "views/deal_tables.h"

namespace qz {

namespace {

// Fixed columns after the date (and time).
enum Fixed { kOpen, kHigh, kLow, kClose, kVolume, kInterest };

}  // namespace

ChartDataModel::ChartDataModel(ChartDataSource source) : m_source(std::move(source)) {
  // A zero or negative divisor becomes 1, so priceText never divides by zero.
  if (m_source.priceDivisor <= 0) m_source.priceDivisor = 1;
  m_minutes = isMinuteClass(m_source.period);
  if (m_source.ticks) {
    // There are five deal columns, then either six futures columns for flag value 2 or bid and ask
    // for bit 0x04. tickCell picks the columns past 4 by the same flags.
    m_columns = {{"日期时间", 110}, {"最新价", 60}, {"成交", 60}, {"买卖", 40}, {"日成交", 70}};
    if (m_source.marketFlags == 2) {
      for (const Column& c : {Column{"开平仓", 70}, Column{"持仓", 60}, Column{"日增仓", 60}, Column{"增仓", 50},
                              Column{"开仓", 50}, Column{"平仓", 50}})
        m_columns.push_back(c);
    } else if (m_source.marketFlags & 0x04) {
      m_columns.push_back({"叫买价", 70});
      m_columns.push_back({"叫卖价", 70});
    }
    return;
  }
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

std::string ChartDataModel::tickCell(size_t row, size_t column) const {
  TickRecord t;
  // A tick series keeps one deal record in each bar slot, and its bytes are copied into a
  // TickRecord before fields are read.
  std::memcpy(static_cast<void*>(&t), &m_source.bars[row], sizeof t);
  switch (column) {
    case 0: {
      const ChinaDateTime c = toChinaTime(t.time);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d:%02d", c.month, c.day, c.hour, c.minute, c.second);
      return buf;
    }
    case 1: return priceText(t.price);
    case 2: return std::to_string(t.volume);
    // A deal at the bid ('B') was a sell, one at the ask ('S') a buy.
    case 3: return std::string(1, shownSide(t.direction));
    case 4: return std::to_string(t.cumulative);
    default: break;
  }
  // With bit 0x04 set, column 5 shows dayChange and column 6 shows interest, both formatted as
  // prices.
  if (m_source.marketFlags & 0x04) return priceText(column == 5 ? t.dayChange : t.interest);
  // The deal side becomes a sign: 'S' gives '+', 'B' gives '-', anything else a blank. Only the
  // open/close text of column 5 uses it.
  const char side = t.direction == 'S' ? '+' : t.direction == 'B' ? '-' : ' ';
  switch (column) {
    case 5: return std::string(openCloseText(side, t.volume, t.dealChange, true));
    case 6: return std::to_string(t.interest);
    case 7: return std::to_string(t.dayChange);
    case 8: return std::to_string(t.dealChange);
    case 9: return std::to_string(openedOf(t.volume, t.dealChange));
    default: return std::to_string(closedOf(t.volume, t.dealChange));
  }
}

std::string ChartDataModel::cell(size_t row, size_t column) const {
  if (row >= m_source.bars.size() || column >= m_columns.size()) return {};
  if (m_source.ticks) return tickCell(row, column);
  const KLineBar& b = m_source.bars[row];
  if (column == 0) return dateText(b.time);
  // Take a minute chart with open interest and one indicator. Column 8 gives c 7, then 6 after the
  // time column, 1 after subtracting kInterest (5), and 0 after the interest column, which is the
  // first indicator.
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
  // The order matters. Bytes up to 31 are taken as sh before the sz test, so sz only covers
  // 32..47. Unlisted bytes print in hex, so 0x7A gives "7a".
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
  // Codes longer than six characters are cut. Market 0 with code "600000" and title "日线" gives
  // "sh_600000_日线".
  return marketPrefix(m_source.market) + "_" + m_source.code.substr(0, 6) + "_" + m_source.periodTitle;
}

std::string ChartDataModel::fileContent() const {
  std::string out;
  const auto& bars = m_source.bars;
  // Only the newest kSavedBars rows are written. With 250 bars that is rows 150..249, and with 100
  // or fewer bars every row is written.
  const size_t first = bars.size() > kSavedBars ? bars.size() - kSavedBars : 0;
  for (size_t i = first; i < bars.size(); ++i) {
    const KLineBar& b = bars[i];
    out += dateText(b.time);
    // Minute periods write the time with seconds, unlike the table's HH:MM cell.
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
  // An empty chosen name counts as a cancel.
  if (!chosen || chosen->empty()) return std::nullopt;
  std::filesystem::path path(*chosen);
  // The dialog's default extension: a name without one gets ".txt".
  if (!path.has_extension()) path += ".txt";
  // A failed write shows its warning here and returns nullopt, just as a cancel does.
  if (!writeFileAtomic(path, fileContent())) {
    host.messageBox("文件保存失败!", "保存", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return std::nullopt;
  }
  return path.string();
}

}  // namespace qz
