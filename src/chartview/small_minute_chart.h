#pragma once
// The small minute chart of a securities chart page: "切换小分时/分笔" (35004) puts it in the deal
// panel's place and back. It shows the newest day of the page's minute grid — the price line and
// the day's average price about the previous close, the volume sticks below, the session times
// under them — with the lines of "FenShiTu" and "VOLFS" computed over that day's slots, so it
// reads exactly as the big chart does. The page hands it the day again after every answer and
// every push; a click on it switches back to the deal rows.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/draw_obj.h"
#include "chartview/chart_data.h"
#include "chartview/tech_analysis_fenshi.h"
#include "chartview/tech_analysis_volfs.h"

namespace qz {

class CSysControl;
class MinuteGrid;

class CDrawSmallMinuteChart : public CDrawObj {
 public:
  // One trading day of the grid.
  struct Day {
    std::vector<KLineBar> slots;  // the filled slots, slot 0 first (placeholders included)
    int slotsPerDay = 0;          // the width of the day; 0: no grid, nothing is drawn
    int32_t referencePrice = 0;   // the previous close the day is measured against
    int priceDivisor = 1;
    int decimals = 2;
    int volumeDivisor = 1;
    // Time labels under the plot: slot and text ("%02d:%02d").
    std::vector<std::pair<int, std::string>> times;
  };

  // The newest shown day of a gridded `grid`, with the session times of its template, in the
  // price and volume units of `figures`; no slots per day when the grid has no template.
  static Day newestDay(const MinuteGrid& grid, const ChartData& figures);

  explicit CDrawSmallMinuteChart(const CSysControl& colours);

  std::string_view runtimeClass() const override { return "CDrawSmallMinuteChart"; }

  void setFont(const FontSpec& font) { m_font = font; }
  // Takes the day and computes its lines; a shown chart repaints.
  void setDay(Day day);
  const ChartData& data() const { return m_data; }
  // The price and average lines and the volume of each slot (rising and falling sticks).
  std::span<const float> priceLine() const { return m_price.line(0); }
  std::span<const float> averageLine() const { return m_price.line(1); }
  float volumeAt(int slot) const;

  // The plot of the price lines and the one of the volume sticks, for the current rectangle.
  Rect priceArea(int lineHeight) const;
  Rect volumeArea(int lineHeight) const;

  void draw(Canvas& canvas, const Rect& clip) override;
  int onMouse(const Point& at, CBasePageView& page, uint32_t flags) override;

 private:
  PaneScale scaleOf(const Rect& plot, const ValueRange& range) const;
  std::string priceText(double price) const;

  const CSysControl& m_colours;
  ChartData m_data;
  CTechAnalysisFenShi m_price;
  CTechAnalysisVolFs m_volume;
  std::vector<std::pair<int, std::string>> m_times;
  FontSpec m_font;
};

}  // namespace qz
