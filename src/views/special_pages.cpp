/*
 * Makes the views for the ranking pages, the big-order page and the two-index page, and handles
 * the ranking commands and menu entries for them. onLoad registers one factory lambda per page
 * type, and each lambda calls makeView. makeView builds each view with a fresh bundle from
 * services(); the bundle's closures reach back into this component, the quote connection and the
 * frame. onCommand keeps the category of the active ranking page and navigates to the request from
 * rankingRequest. onNotify makes every open special page ask for its data again.
 */
#include "views/special_pages.h"

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/page_types.h"
#include "app/quote_connection.h"
#include "market/code_tables.h"
#include "views/big_main_index_page_view.h"
#include "views/dadan_view.h"
#include "views/report_boards.h"
#include "views/special_report_page_view.h"
#include "views/special_report_page_view11.h"

namespace qz {

namespace {
// Indexed by command minus kCmdRankingFirst, so the six entries match the six single-ranking
// commands; for example, 36272 gives index 2, which is 'B'. contributeMenus uses the same order.
constexpr uint8_t kCommandLetters[] = {'@', 'A', 'B', 'C', 'H', 'I'};
}  // namespace

SpecialPages::SpecialPages(CMainFrame& frame, QuoteConnection& quote, ReportBoards& boards)
    : m_frame(frame), m_quote(quote), m_boards(boards) {}

SpecialPages::~SpecialPages() = default;

void SpecialPages::onLoad(CMainFrame& frame) {
  // Every type shares one lambda that captures this, so each factory entry calls back into this
  // component's makeView.
  for (uint16_t type : {page_type::kRanking, page_type::kBigOrders, page_type::kBothMarkets})
    frame.pageFactory().add(type, [this](const PageRequest& request) { return makeView(request); });
}

// Slot 0 asks the navigation for the both-markets page's index. Any other slot scans the
// securities table for market 0x20 entries. The result is nullopt without market data or when
// there are too few such entries.
std::optional<CodeRef> SpecialPages::mainIndex(int slot) const {
  MarketData* market = m_quote.market();
  if (!market) return std::nullopt;
  if (slot == 0) return m_frame.navigation().marketPageIndex(page_type::kBothMarkets);
  // The Shenzhen index at the position configured for the main index.
  const SecuritiesTable& s = market->tables().securities();
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const CodeEntry* e = s.entry(i);
    if (!e || e->key.market != 0x20) continue;
    // Counting before the comparison makes the position 1-based: a position of 2 returns the
    // second 0x20 entry with its table index, and a position of 0 or below never matches.
    if (++seen == m_frame.navigation().bothMarketsIndexPosition()) return CodeRef::of(e->key, static_cast<uint16_t>(i));
  }
  return std::nullopt;
}

// Builds a fresh bundle for each view. The table, catalogue and header-set pointers point into
// objects owned elsewhere.
SpecialPageServices SpecialPages::services() {
  SpecialPageServices s;
  MarketData* market = m_quote.market();
  s.tables = &market->tables();
  s.catalogue = &m_boards.catalogue();
  s.headerSets = &m_boards.headerSets();
  s.sendRequest = [this](std::string packet, WindowHandle page) {
    QuoteSession* session = m_quote.session();
    // The session is looked up on every send, not captured. With no session, the send reports
    // false.
    return session && session->sendRequest(std::move(packet), page);
  };
  // Without a session the serial is 0.
  s.nextSerial = [this] { return m_quote.session() ? m_quote.session()->nextSerial() : uint16_t{0}; };
  s.now = [this] { return m_frame.now(); };
  // Captures the market pointer as it was when the bundle was built.
  s.bigOrderType = [market] { return market->store().bigOrderType(); };
  s.selectInstrument = [this](const CodeRef& ref) { m_frame.navigation().selectInstrument(ref); };
  s.mainIndex = [this](int slot) { return mainIndex(slot); };
  return s;
}

// makeView checks for market data before calling services(). The ranking pages also need the
// boards loaded, because their table uses the catalogue and header sets.
std::unique_ptr<CBasePageView> SpecialPages::makeView(const PageRequest& request) {
  if (!m_quote.market()) return nullptr;
  switch (request.pageType) {
    case page_type::kRanking:
      if (!m_boards.loaded()) return nullptr;
      // kRankingSecondView in the parameter selects the nine-panel page; any other parameter gives
      // the single ranking.
      if (request.parameter == kRankingSecondView)
        return std::make_unique<CSpecialReportPageView11>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
      return std::make_unique<CSpecialReportPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    case page_type::kBigOrders:
      return std::make_unique<CDadanView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    case page_type::kBothMarkets:
      return std::make_unique<CBigMainIndexPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services());
    default: return nullptr;
  }
}

void SpecialPages::contributeMenus(MenuBarModel& menus) {
  auto& market = menus.menu("大盘(&M)").children;
  MenuEntry rankings;
  rankings.text = "沪深综合排名";
  // The inclusive bound gives one item for each letter index from 0 to 5. Each item is named by
  // rankingName and carries the command kCmdRankingFirst plus its index.
  for (uint32_t i = 0; i <= kCmdRankingLast - kCmdRankingFirst; ++i)
    rankings.children.push_back(MenuEntry::item(rankingName(kCommandLetters[i]), kCmdRankingFirst + i));
  rankings.children.push_back(MenuEntry::separatorEntry());
  rankings.children.push_back(MenuEntry::item("综合排名", kCmdRankingNine));
  market.push_back(MenuEntry::separatorEntry());
  market.push_back(std::move(rankings));
}

std::optional<PageRequest> SpecialPages::rankingRequest(uint32_t command, uint8_t category) {
  // kCmdRankingNine directly follows kCmdRankingLast, so every command in this range maps to a
  // request.
  if (command < kCmdRankingFirst || command > kCmdRankingNine) return std::nullopt;
  PageRequest r = PageRequest::ofType(page_type::kRanking);
  r.target[0] = category;
  // For example, command 36270 with category 0x21 gives target[0] 0x21 and parameter '@'.
  r.parameter = command == kCmdRankingNine ? kRankingSecondView : kCommandLetters[command - kCmdRankingFirst];
  return r;
}

bool SpecialPages::onCommand(uint32_t command) {
  if (command < kCmdRankingFirst || command > kCmdRankingNine) return false;
  // The category of an active ranking page of either kind overrides the default, so switching
  // rankings keeps the category shown.
  uint8_t category = CSpecialReportPageView::kDefaultCategory;
  if (const auto* page = dynamic_cast<const CSpecialReportPageView*>(m_frame.activeView())) category = page->category();
  if (const auto* page = dynamic_cast<const CSpecialReportPageView11*>(m_frame.activeView())) category = page->category();
  if (const auto request = rankingRequest(command, category)) m_frame.navigation().Navigate(*request);
  // Every ranking command counts as handled. Other commands return false and are left to other
  // components.
  return true;
}

std::optional<CommandState> SpecialPages::commandState(uint32_t command) const {
  if (command < kCmdRankingFirst || command > kCmdRankingNine) return std::nullopt;
  MarketData* market = m_quote.market();
  // A ranking command is enabled only when the boards are loaded and the securities table exists.
  return CommandState{m_boards.loaded() && market && market->tables().securities().exists(), false};
}

bool SpecialPages::onNotify(int code) {
  if (code == kNotifyRequestAgain) {
    // Each open page of the four special types sends its request again.
    m_frame.document().forEachPage([](CView& v) {
      if (auto* p = dynamic_cast<CSpecialReportPageView*>(&v)) p->RequestData();
      if (auto* p = dynamic_cast<CSpecialReportPageView11*>(&v)) p->RequestData();
      if (auto* p = dynamic_cast<CDadanView*>(&v)) p->RequestData();
      if (auto* p = dynamic_cast<CBigMainIndexPageView*>(&v)) p->RequestData();
    });
  }
  // Other components act on the same notifications.
  return false;
}

}  // namespace qz
