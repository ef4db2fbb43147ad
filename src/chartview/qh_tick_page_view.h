#pragma once
// The tick chart page ("Tick", page type 0x8060): every deal of the day of one instrument as a
// point of the series (`TickSeries`), with the panes "TICK", "VOLTICK" and "MACD" and the deal
// panel at the right. It asks with 0x09D0 (securities) or 0x89D0 (futures): variant 3 for a new
// instrument, 0 for older ticks when the chart's left edge is reached. While the cursor is shown
// (after an answer it stands on the last tick) the quote panel shows the cursor's deal. A
// securities page shows, at the choice of "切换小分时/分笔", the small minute chart of the day's
// deals (folded into one-minute bars on the minute chart's grid) in the deal rows' place.
#include <cstdint>
#include <string>

#include "chart/minute_grid.h"
#include "chart/tick_series.h"
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CDrawDealPanel;
class CDrawQuotePanel;
class CDrawSmallMinuteChart;
class TradingTimes;

class CQhTickPageView : public CTechAnalisysPageView {
 public:
  static constexpr uint16_t kPageType = 0x8060;
  static constexpr int kTicksAsked = 4000;
  static constexpr int kPanelWidth = 236;

  CQhTickPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, ChartServices services,
                  const TradingTimes* times = nullptr);
  ~CQhTickPageView() override;

  void RequestData() override;
  bool OnQuoteEvent(const std::string& packet) override;
  void OnQuotePushed() override;
  // F1 shows the deals in the chart data window; F10 (company information) is for securities only.
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;

  const TickSeries& series() const { return m_series; }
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
  std::string periodText() const override { return "Tick"; }
  void takeBars(int firstChanged) override;
  void instrumentResolved() override;

 private:
  void requestTicks(KLineVariant variant);
  QuoteRecordView quoteRecord() const;
  void updateSmallMinute();

  TickSeries m_series;
  CDrawDealPanel* m_panel = nullptr;
  CDrawQuotePanel* m_quote = nullptr;  // "RightHq"
  CDrawSmallMinuteChart* m_small = nullptr;
  const TradingTimes* m_times;
  MinuteGrid m_grid;  // the small minute chart's day
  int32_t m_reference = 0;  // the previous close (futures: settlement) prices are measured against
  uint16_t m_serial = 0;
  bool m_outstanding = false;
  bool m_noOlder = false;
  size_t m_lastDelivered = 0;
};

}  // namespace qz
