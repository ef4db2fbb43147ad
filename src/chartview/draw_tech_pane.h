#pragma once
// One pane of the technical chart: a title row with the indicators' names and values, a plot
// area with the value axis on its right, and an ordered list of indicators of which one is
// current. The main pane (number 0) also draws the bars: candles, American bars or the pagoda
// line. The chart owns its panes and draws them itself (they are not objects of the page).
#include <memory>
#include <vector>

#include "app/draw_obj.h"
#include "chartview/tech_analysis_obj.h"

namespace qz {

// Bar styles of the main pane.
enum class BarStyle : uint8_t { None = 0, Candles = 1, American = 2, Pagoda = 3, PointFigure = 4 };

// What the chart hands its panes for scaling and drawing.
struct ChartViewState {
  const ChartData* data = nullptr;
  const CSysControl* colours = nullptr;
  int firstBar = 0;
  int count = 0;            // visible bars
  float spacing = kDefaultBarSpacing;
  int cursorBar = -1;       // -1: no cursor
  bool considerMa = false;  // "坐标考虑均线": main-chart formula lines count in the main pane's range
  FontSpec font;
  Rect clip;                // what is being repainted; empty: everything
};

class CDrawTechPane : public CDrawObj {
 public:
  static constexpr int kAxisWidth = 72;

  explicit CDrawTechPane(int number);

  std::string_view runtimeClass() const override { return "CDrawTechPane"; }

  int number() const { return m_number; }
  void setNumber(int n) { m_number = n; }
  bool isMain() const { return m_number == 0; }

  // ---- indicators
  const std::vector<std::unique_ptr<CTechAnalysisObj>>& indicators() const { return m_indicators; }
  CTechAnalysisObj* current() const;
  int currentIndex() const { return m_current; }
  void setCurrentIndex(int i);
  // Appends and makes it current.
  CTechAnalysisObj* addIndicator(std::unique_ptr<CTechAnalysisObj> indicator);
  // Empties the pane; a pagoda main pane goes back to candles.
  void clearIndicators();
  std::unique_ptr<CTechAnalysisObj> removeCurrent();
  // The largest warm-up of its indicators.
  int warmUp() const;

  // ---- bars and axis
  BarStyle barStyle() const { return m_barStyle; }
  void setBarStyle(BarStyle s) { m_barStyle = s; }
  bool showsBars() const { return m_showsBars; }
  void setShowsBars(bool on) { m_showsBars = on; }
  int dataSource() const { return m_dataSource; }
  // 0 the chart's bars, 1 the aligned leg A, 2 the aligned leg B; anything else is 0.
  void setDataSource(int source) { m_dataSource = source == 1 || source == 2 ? source : 0; }
  bool inverted() const { return m_inverted; }
  void setInverted(bool on) { m_inverted = on; }
  bool secondAxis() const { return m_secondAxis; }
  int decimals() const { return m_decimals; }
  int bodyWidth() const { return m_bodyWidth; }
  int visibleCount() const { return m_visibleCount; }
  const ValueRange& range() const { return m_range; }
  // Text written before the indicator titles (the main pane: instrument and period).
  void setTitlePrefix(std::string text) { m_titlePrefix = std::move(text); }

  // ---- geometry: the plot lies below the title row and left of the value axis
  void layout(const Rect& rect, int titleHeight);
  const Rect& plotRect() const { return m_plot; }
  // The row of the indicator titles above the plot.
  const Rect& titleRect() const { return m_title; }
  PaneScale scale(const ChartViewState& view) const;

  // Every indicator re-sized to the series and computed from `firstChanged` on.
  void dataChanged(const ChartData& data, int firstChanged);
  // The value range of the visible bars (and the body width of the spacing).
  void rescale(const ChartViewState& view);
  void drawPane(Canvas& canvas, const ChartViewState& view) const;

 private:
  void drawBars(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const;
  void drawAxis(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const;
  void drawExtremes(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const;
  void drawTitles(Canvas& canvas, const ChartViewState& view) const;

  int m_number = 0;
  std::vector<std::unique_ptr<CTechAnalysisObj>> m_indicators;
  int m_current = -1;
  BarStyle m_barStyle = BarStyle::None;
  bool m_showsBars = false;
  int m_dataSource = 0;
  bool m_inverted = false;
  bool m_secondAxis = false;
  int m_decimals = 2;       // the least places of the axis labels
  int m_rangeDecimals = 2;  // the places the value range needs (decimalsForRange)
  int m_bodyWidth = 1;
  int m_visibleCount = 0;
  ValueRange m_range;
  Rect m_plot;
  Rect m_title;
  std::string m_titlePrefix;
};

// Evenly spaced "nice" axis values inside a range: steps of 1, 2 or 5 times a power of ten.
std::vector<double> axisTicks(double min, double max, int maxTicks);

}  // namespace qz
