#pragma once
// The chart pages of the main frame: runs the formulas of the terminal's formula library (which
// loads the store, building it on first start) and loads the layout file, registers the chart page types with the page
// factory (99 securities, 611 indexes, 0x8063 futures), keeps "坐标考虑均线" in the profile, and
// opens the chart of the instrument chosen on a board (command 36200, until the navigation
// opens charts itself). Every chart asks again after a reconnect.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/frame_component.h"
#include "chart/trading_times.h"
#include "chartview/chart_layout_store.h"
#include "chartview/indicator_factory.h"
#include "chartview/multi_contract_setup.h"
#include "chartview/tech_analisys_page_view.h"
#include "former/former_store.h"

namespace qz {

class CMainFrame;
class ColumnCatalogue;
class FormulaLibrary;
class PeriodSettings;
class QuoteConnection;

// Opens the technical chart of the instrument chosen on the active page (a board's selected row).
constexpr uint32_t kCmdOpenTechChart = 36200;
// Setting of section "Setup" in the application profile: main-chart formula lines widen the
// main pane's value range.
inline constexpr const char* kConsiderMaKey = "坐标考虑均线";

class ChartPages : public FrameComponent {
 public:
  // `formulas` is added to the frame before this component, so its store is loaded when the
  // charts load.
  ChartPages(CMainFrame& frame, QuoteConnection& quote, FormulaLibrary& formulas);
  ~ChartPages() override;

  // Which instrument the active page has chosen (the front end knows the boards).
  // The custom periods in use: the dialog changes them at once, the profile only at exit.
  void usePeriodSettings(const PeriodSettings* periods) { m_periods = periods; }
  // The boards' column catalogue: the minute and tick charts show their quote panel from it.
  void setColumnCatalogue(const ColumnCatalogue* catalogue) { m_catalogue = catalogue; }
  void setSelectionSource(std::function<std::optional<CodeKey>()> source) { m_selection = std::move(source); }
  // The chart's dialogs (indicator selection, parameters, chart data, history minute chart).
  void setDialogHandler(std::function<bool(CTechAnalisysPageView&, uint32_t)> handler) { m_dialog = std::move(handler); }
  void setPopupMenu(std::function<std::optional<uint32_t>(const std::vector<MenuEntry>&, const Point&)> menu) {
    m_popupMenu = std::move(menu);
  }
  // The drawing tools' dialogs ("画线工具-文字注释", "画线工具设置").
  void setDrawingDialogs(std::function<std::optional<TextFigureInput>(const TextFigureInput&)> text,
                         std::function<std::optional<uint32_t>(uint32_t)> settings) {
    m_textFigureDialog = std::move(text);
    m_drawSettingsDialog = std::move(settings);
  }
  // The figures of the charts' panes (TechDraw.idx and TechDraw.dat of the home).
  TechDrawStore* drawings() { return m_drawings.get(); }

  // The legs picked on the boards ("选为合约A(套利等)", "选为合约B(套利等)"): A, then B.
  void setArbitrageLegs(std::function<std::array<std::optional<CodeRef>, 2>()> legs) { m_arbitrageLegs = std::move(legs); }
  // The setup dialog of command 32997: edits the setup, true on OK. Unset, the picked legs open
  // the chart as they are.
  void setMultiContractDialog(std::function<bool(MultiContractSetup&)> dialog) { m_multiDialog = std::move(dialog); }
  // Opens the multi-contract chart of a setup as the active page; null when it cannot.
  CBasePageView* openMultiContract(const MultiContractSetup& setup);

  // Opens the chart page of `key` with `period` as the active page; null when it cannot.
  CTechAnalisysPageView* openChart(const CodeKey& key, KLinePeriod period = KLinePeriod::Day);
  // The view of a chart page type for a request (what the page factory calls).
  std::unique_ptr<CBasePageView> makePage(const PageRequest& request);

  // The library's store; null until it has loaded.
  FormerStore* formulas();
  const IndicatorFactory* factory() const { return m_factory.get(); }
  ChartLayoutStore& layouts() { return m_layouts; }
  // The history-information root of securities charts ("ZqzxDir"; empty when not set).
  const std::filesystem::path& infoRoot() const { return m_infoRoot; }
  // The trading-hours templates of the minute charts (JyTime.cfg, NightTrade.cfg of the home).
  const TradingTimes& tradingTimes() const { return m_times; }
  bool considerMa() const;
  void toggleConsiderMa();

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void onClose() override;

 private:
  ChartServices services();

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  FormulaLibrary& m_library;
  const PeriodSettings* m_periods = nullptr;
  const ColumnCatalogue* m_catalogue = nullptr;
  std::unique_ptr<IndicatorFactory> m_factory;
  ChartLayoutStore m_layouts;
  std::filesystem::path m_infoRoot;
  TradingTimes m_times;
  std::function<std::optional<CodeKey>()> m_selection;
  std::function<bool(CTechAnalisysPageView&, uint32_t)> m_dialog;
  std::function<std::optional<uint32_t>(const std::vector<MenuEntry>&, const Point&)> m_popupMenu;
  std::function<std::array<std::optional<CodeRef>, 2>()> m_arbitrageLegs;
  std::function<bool(MultiContractSetup&)> m_multiDialog;
  MultiContractSetup m_lastSetup;  // what the dialog offers next time
  // Shared with the pages: a page closed after this component still stores its figures.
  std::shared_ptr<TechDrawStore> m_drawings;
  std::function<std::optional<TextFigureInput>(const TextFigureInput&)> m_textFigureDialog;
  std::function<std::optional<uint32_t>(uint32_t)> m_drawSettingsDialog;
  bool m_loaded = false;
};

}  // namespace qz
