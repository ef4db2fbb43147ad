#pragma once
// The minute chart page ("分时走势", page type 96): the chart of one instrument run on one-minute
// bars laid out on the trading-minute grid of its trading-hours template over one to five days
// ("多日分时图", commands 35342..35346 and the zoom keys), with the panes "FenShiTu", "VOLFS" and
// "MACD" and the deal panel at the right. Every answer and every quote grids the bars again. A
// securities page shows, at the choice of "切换小分时/分笔", the small minute chart of the newest
// day in the deal rows' place; the quote panel shows the cursor slot while the cursor is shown.
#include <cstdint>
#include <string>

#include "chart/minute_grid.h"
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CDrawDealPanel;
class CDrawQuotePanel;
class CDrawSmallMinuteChart;
class TradingTimes;

namespace chart_cmd {
constexpr uint32_t kMinuteDaysFirst = 35342;  // "当日分时图", "最近2日" .. "最近5日"
constexpr uint32_t kMinuteDaysLast = 35346;
}  // namespace chart_cmd

// The day count of minute charts opened from now on (1 at start, not stored).
int minuteChartDays();
void setMinuteChartDays(int days);

class CTechZoushiView : public CTechAnalisysPageView {
 public:
  static constexpr uint16_t kPageType = 96;
  static constexpr int kPanelWidth = 236;

  CTechZoushiView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, ChartServices services,
                  const TradingTimes* times);
  ~CTechZoushiView() override;

  bool OnQuoteEvent(const std::string& packet) override;
  void OnQuotePushed() override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;

  // 1..5 (a night pattern stays at 1): fewer days move the window, more days grid again and ask
  // for the older bars that are missing.
  void setDays(int days);
  int days() const { return m_grid.days(); }
  const MinuteGrid& grid() const { return m_grid; }
  CDrawDealPanel* dealPanel() const { return m_panel; }
  CDrawQuotePanel* quotePanel() const { return m_quote; }
  // Securities only; its rectangle is empty while the deal rows are shown.
  CDrawSmallMinuteChart* smallMinuteChart() const { return m_small; }

 protected:
  CDrawDealPanel* besideDealPanel() const override { return m_panel; }
  CDrawQuotePanel* besideQuotePanel() const override { return m_quote; }
  std::vector<CDrawQuotePanel::Line> cursorLines(int bar) const override;
  void smallMinuteSwitched() override { layoutObjects(); }
  void layoutObjects() override;
  std::string periodText() const override;
  int barsToAsk() const override;
  void takeBars(int firstChanged) override;
  void instrumentResolved() override;

 private:
  void updateAxis();
  // The newest day of the grid for the small minute chart.
  void updateSmallMinute();

  const TradingTimes* m_times;
  MinuteGrid m_grid;
  CDrawDealPanel* m_panel = nullptr;
  CDrawQuotePanel* m_quote = nullptr;  // "RightHq"
  CDrawSmallMinuteChart* m_small = nullptr;
  int m_shownFirst = -1;
  int m_shownWindow = -1;
};

}  // namespace qz
