#pragma once
// The page of the technical chart of a security (page type 99): one CDrawKLine filling the page,
// the bar series of the instrument (KLineHistory: day file first, then requests through the quote
// connection), and the live market: every push updates the last bar, and the indicators are
// computed again from that bar on. The index chart (611) and the futures chart (0x8063) are the
// same page with another type.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "app/menu_model.h"
#include "chart/day_file.h"
#include "chart/kline_history.h"
#include "chartview/draw_kline.h"
#include "chartview/drawing_tools.h"
#include "views/draw_quote_panel.h"

namespace qz {

class CodeTables;
class ColumnCatalogue;
class CDrawDealPanel;
class CDrawQuotePanel;
class ChartLayoutStore;
class IndicatorFactory;

inline constexpr uint16_t kPageTypeTechSecurity = 99;
inline constexpr uint16_t kPageTypeTechIndex = 611;
inline constexpr uint16_t kPageTypeTechFutures = 0x8063;

// What a chart page needs from the terminal.
struct ChartServices {
  CodeTables* tables = nullptr;
  // The board's column catalogue (TblCol.cfg): the minute and tick charts' quote panel uses it.
  const ColumnCatalogue* catalogue = nullptr;
  const IndicatorFactory* factory = nullptr;
  ChartLayoutStore* layouts = nullptr;
  DataRoots roots;
  // The history-information root ("ZqzxDir") of securities charts; empty: none.
  std::filesystem::path infoRoot;
  int customMinutes = 10;  // "PeriodFlex"
  int customDays = 15;
  std::function<bool(std::string packet, WindowHandle page)> sendRequest;
  std::function<uint16_t()> nextSerial;
  std::function<int64_t()> now;
  std::function<void(const std::string& text)> message;  // a message box
  // The modeless notice window: problems of the local day file the user should know about.
  std::function<void(const std::string& text)> notice;
  std::function<bool()> considerMa;
  std::function<void()> toggleConsiderMa;
  // Shows a popup menu at a page point and answers the chosen command.
  std::function<std::optional<uint32_t>(const std::vector<MenuEntry>&, const Point&)> popupMenu;
  // A menu command for the frame: the analysis periods, which the frame notes and which open the
  // tick and minute charts, and what the page does not take itself. False when nobody took it.
  std::function<bool(uint32_t command)> frameCommand;
  // The chart's dialogs (see ChartHooks::dialog), handed the page.
  std::function<bool(class CTechAnalisysPageView& page, uint32_t command)> dialog;
  // The drawing tools' figure files (null: the charts have no drawing tools) and their dialogs.
  std::shared_ptr<TechDrawStore> drawings;
  std::function<std::optional<TextFigureInput>(const TextFigureInput& initial)> textFigureDialog;
  std::function<std::optional<uint32_t>(uint32_t bits)> drawSettingsDialog;
};

class CTechAnalisysPageView : public CBasePageView {
 public:
  // The request's target is the instrument key, the parameter's low byte the period (12 when it
  // names no K-line period).
  CTechAnalisysPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                        ChartServices services, int chartKind = kChartKindTechnical);
  ~CTechAnalisysPageView() override;

  std::string title() const override;
  CDrawKLine& chart() { return *m_chart; }
  const CDrawKLine& chart() const { return *m_chart; }
  KLineHistory& history() { return m_history; }
  const CodeKey& instrument() const { return m_key; }
  // The continuous series shown (1..6 "C1".."C6", 7 main, 8 index), 0 for the contract itself.
  int series() const { return m_series; }
  bool hasInstrument() const { return m_instrument.has_value(); }
  uint8_t marketFlags() const { return m_instrument ? m_instrument->marketFlags : 0; }

  // A new instrument: the layout of the old one is stored, the panes stay, the data is asked again.
  void setInstrument(const CodeKey& key);
  // The navigation's retarget: the same chart for another instrument.
  void retarget(const CodeRef& instrument) override { setInstrument(instrument.key); }
  void setPeriod(KLinePeriod period);
  // Asks for what the panes need (the first request, and again after a reconnect).
  virtual void RequestData();
  // A bar answer; false when it is not the page's.
  virtual bool OnQuoteEvent(const std::string& packet);
  // After a push: the last bar follows the instrument's quote.
  virtual void OnQuotePushed();
  const ChartServices& services() const { return m_services; }
  // The instrument as the series knows it (nullopt: unknown).
  const std::optional<KLineInstrument>& klineInstrument() const { return m_instrument; }
  const std::string& instrumentName() const { return m_name; }
  const std::string& exchangeCode() const { return m_codeText; }

  // "切换小分时/分笔" (35004) has put the small minute chart in the deal rows' place. The page
  // keeps the choice for the instruments it shows later.
  bool smallMinuteShown() const { return m_smallMinute; }
  // The quote panel follows the chart's cursor: the cursor bar's lines while it is shown, the
  // live quote when it hides.
  void followCursor();

  // The drawing tools of a K-line chart (null on the other charts).
  DrawingTools* drawingTools() const { return m_drawTools.get(); }
  void dumpState(std::vector<std::string>& lines) override;

  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  void onMouse(const MouseEvent& event) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  int64_t onMessage(const Message& message) override;

 protected:
  void layoutObjects() override;
  // The period's title in the page and chart titles.
  virtual std::string periodText() const;
  // The bars the first request asks for.
  virtual int barsToAsk() const;
  // The series changed from `firstChanged` on (-1: find out): the chart takes it.
  virtual void takeBars(int firstChanged);
  // A new instrument was resolved (also when it is unknown).
  virtual void instrumentResolved() {}
  // The quote panel "RightHq" of `instrument`, added to the page; null without a catalogue.
  CDrawQuotePanel* addQuotePanel(const CodeRef& instrument);
  // The chart at the left, and at the right, `width` wide, the quote panel above the deal panel.
  void layoutBesidePanels(int width, CDrawQuotePanel* quote, CDrawDealPanel* deals);
  // The deal panel beside the chart, for "切换小分时/分笔" (35004); none on the K-line pages.
  virtual CDrawDealPanel* besideDealPanel() const { return nullptr; }
  // The switch has happened: the page lays its small minute chart out (or takes it away).
  virtual void smallMinuteSwitched() {}
  // The quote panel beside the chart, and the lines it shows for cursor bar `bar`.
  virtual CDrawQuotePanel* besideQuotePanel() const { return nullptr; }
  virtual std::vector<CDrawQuotePanel::Line> cursorLines(int bar) const {
    (void)bar;
    return {};
  }
  virtual void requestBars(int bars, bool older);
  // The instrument's quote time as the time of its one-minute bar (0: none yet).
  int64_t quoteMinuteTime() const;
  std::string chartTitle() const;
  // A page that asks in its own way says it has asked (layoutObjects asks otherwise).
  void setRequested() { m_requested = true; }

 private:
  void resolveInstrument();
  void makeDrawingTools(int chartKind);

  ChartServices m_services;
  std::unique_ptr<DrawingTools> m_drawTools;
  KLineHistory m_history;
  CDrawKLine* m_chart = nullptr;
  CodeKey m_key;
  int m_series = 0;
  std::optional<KLineInstrument> m_instrument;
  std::string m_name;
  std::string m_codeText;  // what the title shows as the code
  KLinePeriod m_period = KLinePeriod::Day;
  uint32_t m_qzMessage;
  uint16_t m_lastGeneration = 0;
  bool m_layoutApplied = false;
  bool m_requested = false;
  bool m_smallMinute = false;
};

}  // namespace qz
