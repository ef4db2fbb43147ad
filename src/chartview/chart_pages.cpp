#include "chartview/chart_pages.h"

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/quote_connection.h"
#include "chartview/big_tech_analisys_page_view.h"
#include "chartview/qh_tech_analisys_page_view.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/host_services.h"

namespace qz {

ChartPages::ChartPages(CMainFrame& frame, QuoteConnection& quote) : m_frame(frame), m_quote(quote) {}

ChartPages::~ChartPages() = default;

bool ChartPages::loadFormulas() {
  const auto folder = m_frame.home() / "former";
  m_store = std::make_unique<FormerStore>(folder);
  ProfileFile& profile = m_frame.appProfile();
  std::optional<int> sysCount;
  if (profile.hasKey("System", "SysTechObjCnt")) sysCount = profile.getInt("System", "SysTechObjCnt");
  if (std::filesystem::exists(folder / "former.idx") && m_store->load(sysCount).ok) return true;
  // First start: the store is built from the shipped system formulas.
  const auto text = readWholeFile(folder / "sysformer.txt");
  if (!text || !m_store->createEmpty()) {
    diagLog().write("Qz Error: former/sysformer.txt missing; charts have no formulas");
    return false;
  }
  const auto result = m_store->importText(*text);
  m_store->setSystemCount(static_cast<int>(m_store->count()));
  profile.writeInt("System", "SysTechObjCnt", static_cast<int>(m_store->count()));
  if (result.err != 0) diagLog().write("Qz Error: former/sysformer.txt did not import completely");
  return m_store->count() > 0;
}

void ChartPages::onLoad(CMainFrame& frame) {
  if (!m_shared) loadFormulas();
  m_factory = std::make_unique<IndicatorFactory>(formulas(), CSysControl::instance());
  m_layouts = ChartLayoutStore(frame.home() / ChartLayoutStore::kFileName);
  m_layouts.load();
  for (uint16_t type : {kPageTypeTechSecurity, kPageTypeTechIndex, kPageTypeTechFutures})
    frame.pageFactory().add(type, [this](const PageRequest& request) { return makePage(request); });
  m_loaded = true;
}

bool ChartPages::considerMa() const { return m_frame.appProfile().getInt(kSetupSection, kConsiderMaKey, 0) == 1; }

void ChartPages::toggleConsiderMa() {
  m_frame.appProfile().writeInt(kSetupSection, kConsiderMaKey, considerMa() ? 0 : 1);
}

ChartServices ChartPages::services() {
  ChartServices s;
  MarketData* market = m_quote.market();
  s.tables = market ? &market->tables() : nullptr;
  s.factory = m_factory.get();
  s.layouts = &m_layouts;
  s.roots.securities = m_frame.dataDir();
  s.roots.futures = m_frame.futuresDataDir();
  const PeriodFlex flex = PeriodFlex::load(m_frame.appProfile());
  s.customMinutes = flex.minutes;
  s.customDays = flex.days;
  s.sendRequest = [this](std::string packet, WindowHandle page) {
    QuoteSession* session = m_quote.session();
    return session && session->sendRequest(std::move(packet), page);
  };
  s.nextSerial = [this] { return m_quote.session() ? m_quote.session()->nextSerial() : uint16_t{0}; };
  s.now = [this] { return m_frame.now(); };
  s.message = [this](const std::string& text) {
    m_frame.host().messageBox(text, m_frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  };
  s.considerMa = [this] { return considerMa(); };
  s.toggleConsiderMa = [this] { toggleConsiderMa(); };
  s.popupMenu = m_popupMenu;
  s.dialog = m_dialog;
  return s;
}

std::unique_ptr<CBasePageView> ChartPages::makePage(const PageRequest& request) {
  if (!m_factory) return nullptr;
  switch (request.pageType) {
    case kPageTypeTechIndex:
      return std::make_unique<CBigTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    case kPageTypeTechFutures:
      return std::make_unique<CQhTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    default:
      return std::make_unique<CTechAnalisysPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
  }
}

CTechAnalisysPageView* ChartPages::openChart(const CodeKey& key, KLinePeriod period) {
  if (!m_loaded || !m_quote.market()) return nullptr;
  PageRequest request = PageRequest::ofType(key.isFutures() ? kPageTypeTechFutures
                                            : (key.market & 0x0F) == 0 ? kPageTypeTechIndex
                                                                       : kPageTypeTechSecurity);
  request.parameter = static_cast<uint32_t>(period);
  std::memcpy(request.target, &key, sizeof request.target);
  auto* page = static_cast<CTechAnalisysPageView*>(m_frame.openPage(makePage(request)));
  if (page) page->RequestData();
  return page;
}

void ChartPages::contributeMenus(MenuBarModel& menus) {
  auto& chart = menus.menu("图表(&C)", "帮助(&H)").children;
  chart.push_back(MenuEntry::item("技术分析", kCmdOpenTechChart));
  // The chart's own commands reach the active chart page first.
  if (m_factory) {
    chart.push_back(MenuEntry::separatorEntry());
    for (MenuEntry& e : chartCommandMenu(*m_factory)) chart.push_back(std::move(e));
  }
}

bool ChartPages::onNotify(int code) {
  if (code == kNotifyRequestAgain) {
    m_frame.document().forEachPage([](CView& v) {
      if (auto* chart = dynamic_cast<CTechAnalisysPageView*>(&v)) chart->RequestData();
    });
  }
  return false;
}

bool ChartPages::onCommand(uint32_t command) {
  if (command != kCmdOpenTechChart) return false;
  if (auto* chart = dynamic_cast<CTechAnalisysPageView*>(m_frame.activeView())) {
    // Already a chart: nothing to choose; the chart stays.
    (void)chart;
    return true;
  }
  const auto key = m_selection ? m_selection() : std::nullopt;
  if (key) openChart(*key, KLinePeriod::Day);
  return true;
}

std::optional<CommandState> ChartPages::commandState(uint32_t command) const {
  if (command == kCmdOpenTechChart) return CommandState{m_loaded && m_quote.market() != nullptr, false};
  return std::nullopt;
}

}  // namespace qz
