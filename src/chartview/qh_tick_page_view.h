#pragma once
// The tick chart page ("Tick", page type 0x8060): every deal of the day of one instrument as a
// point of the series (`TickSeries`), with the panes "TICK", "VOLTICK" and "MACD" and the deal
// panel at the right. It asks with 0x09D0 (securities) or 0x89D0 (futures): variant 3 for a new
// instrument, 0 for older ticks when the chart's left edge is reached. While the cursor is shown
// (after an answer it stands on the last tick) the quote panel shows the cursor's deal.
#include <cstdint>
#include <string>

#include "chart/tick_series.h"
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CDrawDealPanel;
class CDrawQuotePanel;

class CQhTickPageView : public CTechAnalisysPageView {
 public:
  static constexpr uint16_t kPageType = 0x8060;
  static constexpr int kTicksAsked = 4000;
  static constexpr int kPanelWidth = 236;

  CQhTickPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, ChartServices services);
  ~CQhTickPageView() override;

  void RequestData() override;
  bool OnQuoteEvent(const std::string& packet) override;
  void OnQuotePushed() override;
  // F1 shows the deals in the chart data window; F10 (company information) is for securities only.
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;

  const TickSeries& series() const { return m_series; }
  CDrawDealPanel* dealPanel() const { return m_panel; }
  CDrawQuotePanel* quotePanel() const { return m_quote; }

 protected:
  CDrawDealPanel* besideDealPanel() const override { return m_panel; }
  CDrawQuotePanel* besideQuotePanel() const override { return m_quote; }
  std::vector<CDrawQuotePanel::Line> cursorLines(int bar) const override;
  void layoutObjects() override;
  std::string periodText() const override { return "Tick"; }
  void takeBars(int firstChanged) override;
  void instrumentResolved() override;

 private:
  void requestTicks(KLineVariant variant);
  QuoteRecordView quoteRecord() const;

  TickSeries m_series;
  CDrawDealPanel* m_panel = nullptr;
  CDrawQuotePanel* m_quote = nullptr;  // "RightHq"
  int32_t m_reference = 0;  // the previous close (futures: settlement) prices are measured against
  uint16_t m_serial = 0;
  bool m_outstanding = false;
  bool m_noOlder = false;
  size_t m_lastDelivered = 0;
};

}  // namespace qz
