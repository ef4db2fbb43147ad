/*
 * Connects the chart pages to the main frame. onLoad builds the indicator factory, the layout
 * store, the trading times and the drawing store, then registers one page-factory callback for six
 * page types. makePage builds each view with a fresh ChartServices whose callbacks reach back into
 * this component, the quote session and the frame. openChart and openMultiContract build a
 * request, hand the view to the frame and start its data request; the menu and command hooks
 * expose them. m_loaded, set last in onLoad, gates both opening paths.
 */
#include "chartview/chart_pages.h"

#include <cstring>

#include "app/app_constants.h"
#include "app/formula_library.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/period_settings.h"
#include "app/quote_connection.h"
#include "chart/history_info_file.h"
#include "chartview/big_tech_analisys_page_view.h"
#include "chartview/qh_tech_analisys_page_view.h"
#include "chartview/qh_tech_comp_view.h"
#include "chartview/qh_tick_page_view.h"
#include "chartview/tech_zoushi_view.h"
#include "platform/diag_log.h"
#include "platform/host_services.h"

namespace qz {

ChartPages::ChartPages(CMainFrame& frame, QuoteConnection& quote, FormulaLibrary& formulas)
    : m_frame(frame), m_quote(quote), m_library(formulas) {}

ChartPages::~ChartPages() = default;

// Returns null while the library has not loaded.
FormerStore* ChartPages::formulas() { return m_library.loaded() ? &m_library.store() : nullptr; }

void ChartPages::onLoad(CMainFrame& frame) {
  // Without a loaded store the charts still open; they show the indicators computed in code.
  if (!m_library.loaded()) diagLog().write("Qz Error: the formula store did not load; charts have no formulas");
  // When the library did not load, the factory is made with a null store; makePage returns null
  // only until this factory exists.
  m_factory = std::make_unique<IndicatorFactory>(formulas(), CSysControl::instance());
  m_infoRoot = HistoryInfoFile::infoRoot(frame.appProfile(), frame.home());
  if (!m_infoRoot.empty()) {
    // Made like the data roots, so the history information of a first start has somewhere to go.
    std::error_code ec;
    std::filesystem::create_directories(m_infoRoot, ec);
  }
  // The store is replaced before loading so that it points at the home's layout file. A damaged
  // file leaves it empty, and load only logs the problem.
  m_layouts = ChartLayoutStore(frame.home() / ChartLayoutStore::kFileName);
  m_layouts.load();
  m_times.load(frame.home());
  m_drawings = std::make_shared<TechDrawStore>(frame.home());
  // A failed drawing load only shows a notice; the store is still created and shared with the
  // pages.
  if (!m_drawings->load()) frame.notices().show(TechDrawStore::kBadIndexText);
  // One callback serves all six types, and makePage picks the view by type. Securities pages fall
  // to its default branch.
  for (uint16_t type : {kPageTypeTechSecurity, kPageTypeTechIndex, kPageTypeTechFutures, CTechZoushiView::kPageType,
                        CQhTickPageView::kPageType, CQhTechCompView::kPageType})
    frame.pageFactory().add(type, [this](const PageRequest& request) { return makePage(request); });
  // Set last, so openChart and openMultiContract refuse until every store above exists.
  m_loaded = true;
}

// Only the value 1 turns the setting on; a missing key or any other number reads as off. Toggling
// writes back 0 or 1.
bool ChartPages::considerMa() const { return m_frame.appProfile().getInt(kSetupSection, kConsiderMaKey, 0) == 1; }

void ChartPages::toggleConsiderMa() {
  m_frame.appProfile().writeInt(kSetupSection, kConsiderMaKey, considerMa() ? 0 : 1);
}

// Built anew for each page. Tables, catalogue, roots and custom periods are copied as they are at
// that moment, while the lambdas look up the session, the time and the setting on every call.
ChartServices ChartPages::services() {
  ChartServices s;
  MarketData* market = m_quote.market();
  s.tables = market ? &market->tables() : nullptr;
  s.catalogue = m_catalogue;
  s.factory = m_factory.get();
  s.layouts = &m_layouts;
  s.roots.securities = m_frame.dataDir();
  s.roots.futures = m_frame.futuresDataDir();
  s.infoRoot = m_infoRoot;
  // The attached period settings win; the profile is read only when none are attached.
  const PeriodFlex flex = m_periods ? m_periods->flex() : PeriodFlex::load(m_frame.appProfile());
  s.customMinutes = flex.minutes;
  s.customDays = flex.days;
  s.sendRequest = [this](std::string packet, WindowHandle page) {
    QuoteSession* session = m_quote.session();
    // The session is looked up on each send, so a page goes on working across a reconnect. With no
    // session, the send answers false and the serial is 0.
    return session && session->sendRequest(std::move(packet), page);
  };
  s.nextSerial = [this] { return m_quote.session() ? m_quote.session()->nextSerial() : uint16_t{0}; };
  s.now = [this] { return m_frame.now(); };
  s.message = [this](const std::string& text) {
    m_frame.host().messageBox(text, m_frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  };
  s.notice = [this](const std::string& text) { m_frame.notices().show(text); };
  s.considerMa = [this] { return considerMa(); };
  s.toggleConsiderMa = [this] { toggleConsiderMa(); };
  s.popupMenu = m_popupMenu;
  s.frameCommand = [this](uint32_t command) { return m_frame.onCommand(command); };
  s.dialog = m_dialog;
  s.drawings = m_drawings;
  s.textFigureDialog = m_textFigureDialog;
  s.drawSettingsDialog = m_drawSettingsDialog;
  return s;
}

std::unique_ptr<CBasePageView> ChartPages::makePage(const PageRequest& request) {
  if (!m_factory) return nullptr;
  switch (request.pageType) {
    case kPageTypeTechIndex:
      return std::make_unique<CBigTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    case kPageTypeTechFutures:
      return std::make_unique<CQhTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    case CTechZoushiView::kPageType:
      return std::make_unique<CTechZoushiView>(m_frame.loop(), request, m_frame.pageEnvironment(), services(), &m_times);
    case CQhTickPageView::kPageType:
      return std::make_unique<CQhTickPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services(), &m_times);
    case CQhTechCompView::kPageType: {
      // The request names leg A only: a screen file hands the page its whole setup next, and
      // without one the page stays empty (no leg B).
      MultiContractSetup setup;
      CodeKey a;
      // Leg A is set only when the target differs from a default CodeKey; its index is kNoIndex.
      std::memcpy(&a, request.target, sizeof a);
      if (!(a == CodeKey{})) setup.legs[MultiContractSetup::A] = MultiContractLegEntry{a, kNoIndex, 0};
      // Only the low byte of the parameter is the period. It replaces the setup's period only when
      // the multi-contract chart offers it.
      const auto period = static_cast<KLinePeriod>(request.parameter & 0xFF);
      if (MultiContractSetup::offers(period)) setup.period = period;
      return std::make_unique<CQhTechCompView>(m_frame.loop(), request, m_frame.pageEnvironment(), services(), setup);
    }
    default:
      return std::make_unique<CTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
  }
}

CTechAnalisysPageView* ChartPages::openChart(const CodeKey& key, KLinePeriod period) {
  if (!m_loaded || !m_quote.market()) return nullptr;
  // Futures keys open futures charts, keys whose market has a zero low nibble open index charts,
  // and all others open securities charts. The period travels in the parameter and the key in the
  // target.
  PageRequest request = PageRequest::ofType(key.isFutures() ? kPageTypeTechFutures
                                            : (key.market & 0x0F) == 0 ? kPageTypeTechIndex
                                                                       : kPageTypeTechSecurity);
  request.parameter = static_cast<uint32_t>(period);
  std::memcpy(request.target, &key, sizeof request.target);
  auto* page = static_cast<CTechAnalisysPageView*>(m_frame.openPage(makePage(request)));
  // Data is requested only once the frame has taken the page; a null page is returned as it is.
  if (page) page->RequestData();
  return page;
}

CBasePageView* ChartPages::openMultiContract(const MultiContractSetup& setup) {
  // Unlike openChart, this also needs the factory and a complete setup, because the view is built
  // here directly rather than through makePage.
  if (!m_loaded || !m_quote.market() || !m_factory || !setup.complete()) return nullptr;
  PageRequest request = PageRequest::ofType(CQhTechCompView::kPageType);
  request.parameter = static_cast<uint32_t>(setup.period);
  std::memcpy(request.target, &setup.legs[MultiContractSetup::A]->key, sizeof(CodeKey));
  auto view = std::make_unique<CQhTechCompView>(m_frame.loop(), request, m_frame.pageEnvironment(), services(), setup);
  auto* page = static_cast<CQhTechCompView*>(m_frame.openPage(std::move(view)));
  if (page) page->RequestData();
  return page;
}

void ChartPages::contributeMenus(MenuBarModel& menus) {
  auto& chart = menus.menu("图表(&C)", "帮助(&H)").children;
  chart.push_back(MenuEntry::item("技术分析", kCmdOpenTechChart));
  chart.push_back(MenuEntry::item("多合约(套利)分析", kCmdMultiContract));
  MenuEntry days = MenuEntry::item("多日分时图", 0);
  days.children.push_back(MenuEntry::item("当日分时图", chart_cmd::kMinuteDaysFirst, true));
  // n days maps to kMinuteDaysFirst + n - 1, so "最近3日" is kMinuteDaysFirst + 2.
  for (uint32_t n = 2; n <= 5; ++n)
    days.children.push_back(MenuEntry::item("最近" + std::to_string(n) + "日", chart_cmd::kMinuteDaysFirst + n - 1, true));
  chart.push_back(std::move(days));
  // The chart's own commands reach the active chart page first.
  if (m_factory) {
    chart.push_back(MenuEntry::separatorEntry());
    for (MenuEntry& e : chartCommandMenu(*m_factory)) chart.push_back(std::move(e));
    chart.push_back(drawingToolsMenu());
  }
}

void ChartPages::onClose() {
  // Writes the drawing index at close, and only when onLoad has created the store.
  if (m_drawings) m_drawings->writeIndex();
}

bool ChartPages::onNotify(int code) {
  if (code == kNotifyRequestAgain) {
    // Every page that is a technical chart, including views derived from it, requests its data
    // again.
    m_frame.document().forEachPage([](CView& v) {
      if (auto* chart = dynamic_cast<CTechAnalisysPageView*>(&v)) chart->RequestData();
    });
  }
  return false;
}

bool ChartPages::onCommand(uint32_t command) {
  if (command == kCmdMultiContract) {
    // Starts from the last accepted setup and replaces only the legs picked on the boards, each
    // with its index and a zero third field.
    MultiContractSetup setup = m_lastSetup;
    if (m_arbitrageLegs) {
      const auto picked = m_arbitrageLegs();
      for (size_t i = 0; i < 2; ++i)
        if (picked[i]) setup.legs[i] = MultiContractLegEntry{picked[i]->key, picked[i]->index, 0};
    }
    // With a dialog, cancelling ends the command; without one, an incomplete setup ends it
    // silently. Either way the command counts as handled.
    if (m_multiDialog ? !m_multiDialog(setup) : !setup.complete()) return true;
    if (const auto refusal = setup.refusal()) {
      m_frame.host().messageBox(*refusal, m_frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
      return true;
    }
    // Remembered before opening, so the dialog offers this setup again even if the chart fails to
    // open.
    m_lastSetup = setup;
    openMultiContract(setup);
    return true;
  }
  if (command != kCmdOpenTechChart) return false;
  // When the active page is already a chart, the command is handled and nothing opens.
  if (auto* chart = dynamic_cast<CTechAnalisysPageView*>(m_frame.activeView())) {
    // Already a chart: nothing to choose; the chart stays.
    (void)chart;
    return true;
  }
  // With no selection source or no selected instrument nothing opens; a chosen instrument opens at
  // the day period.
  const auto key = m_selection ? m_selection() : std::nullopt;
  if (key) openChart(*key, KLinePeriod::Day);
  return true;
}

// The two opening commands are enabled once loaded with a market. For the day counts, a
// minuteChartDays() of 3 checks only kMinuteDaysFirst + 2, and none of them is enabled here.
std::optional<CommandState> ChartPages::commandState(uint32_t command) const {
  if (command == kCmdOpenTechChart || command == kCmdMultiContract)
    return CommandState{m_loaded && m_quote.market() != nullptr, false};
  // The day counts act on a minute chart only (its page answers first); elsewhere they show the
  // setting the next minute chart starts with.
  if (command >= chart_cmd::kMinuteDaysFirst && command <= chart_cmd::kMinuteDaysLast)
    return CommandState{false, static_cast<int>(command - chart_cmd::kMinuteDaysFirst) + 1 == minuteChartDays()};
  return std::nullopt;
}

}  // namespace qz
