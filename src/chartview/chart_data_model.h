#pragma once
// The chart data window "查看图表数据": the chart's bars as a table (date, time for minute periods,
// open, high, low, close, volume, open interest for futures that have it, then the values of the
// chart's indicator lines as the chart shows them; a tick chart's deals with their own columns), and "保存", which writes the last 100 bars to
// a text file under a default name made of the market, the code and the period title.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/kline_period.h"
#include "quote/kline_packets.h"

namespace qz {

class HostServices;

struct ChartDataSource {
  uint8_t market = 0;
  std::string code;               // the six code characters (fewer when the code is shorter)
  int64_t priceDivisor = 1;       // prices are shown divided by this
  int decimals = 2;               // with this many places
  bool withOpenInterest = false;  // futures whose bars carry open interest
  KLinePeriod period = KLinePeriod::Day;
  std::string periodTitle;        // "日线", "5分钟", ...
  std::vector<KLineBar> bars;     // oldest first; times in seconds since 1970
  // A tick chart's series: `bars` hold deal records (TickRecord) and the table shows deals.
  bool ticks = false;
  uint8_t marketFlags = 0;        // ticks: 2 futures with open interest, bit 4 bid and ask

  // An indicator line as the chart shows it: its title, one value per bar (kFormerInvalid or a
  // missing value leaves the cell empty) and its decimals.
  struct ValueColumn {
    std::string name;
    std::vector<float> values;
    int decimals = 2;
  };
  std::vector<ValueColumn> indicators;
};

class ChartDataModel {
 public:
  struct Column {
    std::string title;
    int width = 70;
  };
  // How many of the newest bars "保存" writes.
  static constexpr size_t kSavedBars = 100;

  explicit ChartDataModel(ChartDataSource source);

  std::string title() const { return "查看图表数据"; }
  const std::vector<Column>& columns() const { return m_columns; }
  size_t rowCount() const { return m_source.bars.size(); }
  // The text of a cell; empty for a bar without an indicator value.
  std::string cell(size_t row, size_t column) const;

  // "sh" (market byte up to 31), "sz" (below 0x30), "shfe", "dce", "zce", "cff", "lme", "ny",
  // "cbot", "hz", "fx", "hk", otherwise the market byte in hexadecimal.
  static std::string marketPrefix(uint8_t market);
  // prefix "_" code "_" period title, without an extension.
  std::string defaultFileName() const;
  // The file "保存" writes: the last 100 bars, one line each, fields separated by tabs, CR LF.
  std::string fileContent() const;

  // "保存": asks the host for the file ("数据导出 (*.txt)", the default name), adds ".txt" when
  // the name has no extension, and writes it. The path written, or nullopt when cancelled or the
  // write failed (the host then shows "文件保存失败!").
  std::optional<std::string> save(HostServices& host) const;

 private:
  std::string priceText(int32_t value) const;
  std::string dateText(int32_t time) const;
  std::string timeText(int32_t time, bool seconds) const;

  ChartDataSource m_source;
  std::vector<Column> m_columns;
  bool m_minutes = false;
  // Tick columns: the deal and, by the market flags, open interest or bid and ask.
  std::string tickCell(size_t row, size_t column) const;
};

}  // namespace qz
