#pragma once
// The deal panel beside the charts: the latest deals of the charted instrument, at most 40 rows,
// the first ones from the chart's own first answer (the deal records after its trailer), then one
// row for every new trade the store is pushed. Futures rows carry a direction, the deal time and
// (mode 2, futures with open interest) the open-interest change with its open/close text.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/draw_obj.h"
#include "market/code_records.h"
#include "market/quote_record.h"
#include "platform/canvas.h"
#include "quote/kline_packets.h"

namespace qz {

class CSysControl;

class CDrawDealPanel : public CDrawObj {
 public:
  static constexpr size_t kMaxRows = 40;
  static constexpr uint8_t kModeOpenInterest = 0x02;
  static constexpr uint8_t kModeZeroAnswered = 0x04;
  static constexpr uint8_t kModeSignedPrices = 0x08;
  // "切换小分时/分笔": a click on a securities panel sends it to the page, which switches the place
  // between the deal rows and the small minute chart.
  static constexpr uint32_t kCmdSwitchMinuteDeals = 35004;

  struct Row {
    int32_t price = 0;
    int64_t volume = 0;
    int64_t time = 0;      // futures: seconds since 1970
    uint16_t minute = 0;   // securities: trading minute with the bid/ask bits
    char direction = ' ';  // futures: '+', '-', ' '
    int32_t change = 0;    // futures: open-interest change
    bool answered = false; // from an answer (mode bit 0x04 shows its volume as 0)
  };
  struct Cell {
    std::string text;
    int sign = 0;  // colour: 1 rising, -1 falling, 0 level
  };

  // `mode`: the instrument's MarketFlags (0 for securities).
  CDrawDealPanel(const CSysControl& colours, const CodeRef& instrument, uint8_t mode);

  std::string_view runtimeClass() const override { return "CDrawDealPanel"; }

  void setPrices(int divisor, int decimals) {
    m_divisor = divisor;
    m_decimals = decimals;
  }
  void setVolumeUnit(int unit) { m_volumeUnit = unit < 1 ? 100 : unit; }
  void setHours(const CategoryRecord& hours) { m_hours = hours; }
  void setReference(int32_t reference) { m_reference = reference; }
  void setFont(const FontSpec& font) { m_font = font; }
  const CodeRef& instrument() const { return m_instrument; }
  uint8_t mode() const { return m_mode; }
  bool futures() const { return m_instrument.key.isFutures(); }

  // A complete answer of the chart page: the rows are replaced by its deal records. `quoteTime`
  // is the instrument's W1. False when the answer carries none of the panel's data.
  bool onChartAnswer(const KLineAnswer& answer, int32_t quoteTime);
  // After a push: a new trade adds a row. True when one was added.
  bool onQuote(const QuoteRecordView& record);

  const std::deque<Row>& rows() const { return m_rows; }
  // The column titles shown ("时间", "价", "量", and for mode 2 "仓", "", "开", "平" as toggled).
  std::vector<std::string> columns() const;
  std::vector<Cell> cells(const Row& row) const;
  bool showsOpenClose() const { return m_showOpenClose; }
  void toggleOpenClose() { m_showOpenClose = !m_showOpenClose; }
  // Switched away: the panel keeps its place (a click there switches back) but draws no rows.
  bool switchedAway() const { return m_switchedAway; }
  void setSwitchedAway(bool away) { m_switchedAway = away; }

  void draw(Canvas& canvas, const Rect& clip) override;
  int onMouse(const Point& at, CBasePageView& page, uint32_t flags) override;

 private:
  void add(const Row& row);
  std::string priceText(int32_t price) const;

  const CSysControl& m_colours;
  CodeRef m_instrument;
  uint8_t m_mode = 0;
  int m_divisor = 1000;
  int m_decimals = 2;
  int m_volumeUnit = 1;
  CategoryRecord m_hours{};
  int32_t m_reference = 0;
  int64_t m_counted = 0;
  uint16_t m_lastGeneration = 0;
  int64_t m_dayStart = 0;
  bool m_switchedAway = false;
  bool m_showOpenClose = true;  // mode 2: the open/close text column, else "开" and "平"
  std::deque<Row> m_rows;
  FontSpec m_font;
};

}  // namespace qz
