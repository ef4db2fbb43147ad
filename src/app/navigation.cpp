/*
 * Moves panes between pages through the NavigationHost. Every move ends in navigatePane, which
 * carries a board's rows into a chart, records board, news and ranking pages in the pane's
 * history, has the host make and place the new view, restores a board's rows and sort when going
 * back, starts the page and falls back to a blank page when it cannot start. Key handlers,
 * selection handling and market-page helpers build a PageRequest from the active page's request
 * and store it in m_pending before navigating. m_restoring and m_restoreEntry are set only while
 * back() runs, m_selection holds the last chosen instrument and its source, and m_analysisPeriod
 * is the period the charts open with.
 */
#include "app/navigation.h"

#include <algorithm>
#include <cstring>

#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace {

using namespace page_type;

// Both bounds are inclusive.
bool inRange(uint16_t v, uint16_t lo, uint16_t hi) { return v >= lo && v <= hi; }

// Trailing spaces and NULs of the fixed-width name are stripped so the result compares equal to a
// plain literal such as "上证50".
std::string trimmedName(const CodeEntry& e) {
  std::string name = fixedFieldUtf8(e.name, sizeof e.name);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

// Keeps the period in the parameter's low byte and the rest of it.
uint32_t withPeriod(uint32_t parameter, uint8_t period) { return (parameter & ~0xFFu) | period; }

// The ranking letters Home and End step through. 'J' would name a ranking without a request
// type (its page could never show anything), so the cycle goes from 'I' back to '@'.
constexpr char kRankingLetters[] = {'@', 'A', 'B', 'C', 'H', 'I'};
constexpr int kRankingLetterCount = static_cast<int>(sizeof kRankingLetters);

}  // namespace

// ---------------------------------------------------------------- helpers

CBasePageView* Navigation::activeView() const {
  // With no panes there is no active view, so every key handler that needs one returns false.
  if (m_host.paneCount() == 0) return nullptr;
  return m_host.paneView(m_host.activePane());
}

PageRequest Navigation::currentRequest(size_t pane) const {
  // An empty pane yields a default-constructed request.
  if (CBasePageView* v = m_host.paneView(pane)) return v->request();
  PageRequest fresh;
  return fresh;
}

// Only these five chart types are retargeted when a board links its selection to the other panes.
bool Navigation::followsLinking(uint16_t type) {
  return type == kKLine || type == kFuturesKLine || type == kIndexKLine || type == kMinuteChart ||
         type == kFuturesTick;
}

// ---------------------------------------------------------------- Navigate

bool Navigation::Navigate() { return navigatePane(m_host.activePane(), m_pending); }

// The request is kept in m_pending so the argument-less Navigate() can run it again later.
bool Navigation::Navigate(const PageRequest& request) {
  m_pending = request;
  return navigatePane(m_host.activePane(), request);
}

bool Navigation::navigatePane(size_t pane, const PageRequest& request) {
  if (pane >= m_host.paneCount()) return false;
  CBasePageView* current = m_host.paneView(pane);
  const PageRequest currentReq = currentRequest(pane);
  PageRequest next = request;
  normalisePageType(next);
  PaneNavigation& record = m_host.paneRecord(pane);

  // Only a real BoardPage of type kBoard fills the carried list; other board-like pages leave the
  // list as it was.
  if (isChartLike(next.pageType) && isBoardLike(currentReq.pageType)) {
    if (auto* board = dynamic_cast<BoardPage*>(current); board && currentReq.pageType == kBoard) {
      record.carried.entries = board->boardRows();
      record.carried.sortColumn = board->boardSortColumn();
      record.carried.position = 0;
      const CodeRef target = requestInstrument(next);
      // An instrument the list does not hold leaves the position on the first entry.
      for (size_t i = 0; i < record.carried.entries.size(); ++i) {
        // The position becomes the matching row, e.g. the target in row 3 gives position 3, so
        // PageDown then shows row 4.
        if (record.carried.entries[i].key == target.key) {
          record.carried.position = static_cast<int>(i);
          break;
        }
      }
    }
  } else if (!isChartLike(next.pageType) && isChartLike(currentReq.pageType) && !m_restoring) {
    record.carried = CarriedList{};
  }

  // A type without a view returns false before history is pushed or the pane is touched.
  if (!hasPageView(next.pageType)) return false;
  // While going back no history is pushed, otherwise back() would record the page it is leaving.
  if (!m_restoring) pushHistory(record, currentReq, current);

  std::unique_ptr<CBasePageView> view = m_host.makeView(next);
  // The view is given the normalised request, so later reads of its request see the type actually
  // opened.
  if (view) view->request() = next;
  CBasePageView* shown = view ? m_host.replaceView(pane, std::move(view)) : nullptr;
  // On back, a board or a ranking other than the second view gets the saved sort and rows before
  // startPage, so it starts on the rows the user left.
  if (shown && m_restoring && m_restoreEntry) {
    const PageRequest& r = m_restoreEntry->request;
    const bool boardLike = r.pageType == kBoard || (r.pageType == kRanking && r.parameter != kRankingSecondView);
    if (auto* board = dynamic_cast<BoardPage*>(shown); board && boardLike) {
      // Only a non-negative saved sort column is reapplied.
      if (m_restoreEntry->sortColumn >= 0)
        board->restoreSort(m_restoreEntry->sortColumn, m_restoreEntry->sortDescending);
      board->restoreRows(m_restoreEntry->firstRow, m_restoreEntry->selectedRow);
    }
  }
  if (shown) shown->startPage();
  if (!shown || shown->failedToStart()) {
    // A page that cannot start leaves an empty pane rather than a broken one.
    shown = m_host.replaceView(pane, m_host.makeView(PageRequest::ofType(kBlank)));
    if (!shown) return false;
  }
  // After any successful show, including the blank fallback, the first update is posted and the
  // code finder is closed.
  m_host.postFirstUpdate(*shown);
  if (m_finderClose) m_finderClose();
  return true;
}

// Only board, news and ranking pages enter history. Below MaxCntPvInfo a new slot is used; at
// exactly MaxCntPvInfo the last slot is overwritten by the newest page; above it the error is
// shown and nothing is recorded.
void Navigation::pushHistory(PaneNavigation& record, const PageRequest& current, CBasePageView* view) {
  const uint16_t type = current.pageType;
  if (type != kBoard && type != kNews && type != kRanking) return;
  if (record.m_nCntPvInfo > MaxCntPvInfo) {
    m_host.showError(kHistoryOverflowError);
    return;
  }
  if (record.m_nCntPvInfo < MaxCntPvInfo) {
    record.m_pvInfo[static_cast<size_t>(record.m_nCntPvInfo)] = PvInfo{};
    ++record.m_nCntPvInfo;
  }
  PvInfo& entry = record.m_pvInfo[static_cast<size_t>(record.m_nCntPvInfo - 1)];
  entry = PvInfo{};
  entry.request = current;
  const bool boardLike = type == kBoard || (type == kRanking && current.parameter != kRankingSecondView);
  if (auto* board = dynamic_cast<BoardPage*>(view); board && boardLike) {
    entry.firstRow = board->firstVisibleRow();
    entry.selectedRow = static_cast<int16_t>(board->selectedRow());
    entry.sortColumn = board->boardSortColumn();
    entry.sortDescending = board->boardSortDescending();
  }
}

bool Navigation::back() {
  // When the finder-close hook reports true, Esc only closes the finder and leaves the page alone.
  if (m_finderClose && m_finderClose()) return true;
  if (m_host.paneCount() == 0) return false;
  PaneNavigation& record = m_host.paneRecord(m_host.activePane());
  if (record.m_nCntPvInfo <= 0) return false;
  // The entry is copied before the count drops; the min keeps the index inside the array even if
  // the count ran past MaxCntPvInfo.
  const PvInfo entry = record.m_pvInfo[static_cast<size_t>(std::min(record.m_nCntPvInfo, MaxCntPvInfo) - 1)];
  --record.m_nCntPvInfo;
  m_pending = entry.request;
  // Both restore flags are cleared after Navigate() whether or not it succeeded, so later
  // navigations push history normally again.
  m_restoring = true;
  m_restoreEntry = entry;
  const bool shown = Navigate();
  m_restoring = false;
  m_restoreEntry.reset();
  return shown;
}

bool Navigation::stepCarried(int delta) {
  CBasePageView* view = activeView();
  if (!view || !isChartLike(view->pageType())) return false;
  CarriedList& carried = m_host.paneRecord(m_host.activePane()).carried;
  const int count = static_cast<int>(carried.entries.size());
  if (count == 0) return false;
  // The position is clamped first in case the list shrank, then wraps at both ends: with 5
  // entries, position 4 and delta +1 give 5, which becomes 0; position 0 and delta -1 give 4.
  int position = std::clamp(carried.position, 0, count - 1) + delta;
  if (position < 0) position = count - 1;
  if (position >= count) position = 0;
  carried.position = position;
  m_pending = view->request();
  // Only the instrument changes; the page type and the other request fields stay those of the
  // current chart.
  setRequestInstrument(m_pending, carried.entries[static_cast<size_t>(position)]);
  return Navigate();
}

// ---------------------------------------------------------------- selection and Enter

void Navigation::select(const CodeRef& instrument, int source) {
  m_selection.instrument = instrument;
  m_selection.source = source;
}

void Navigation::selectInstrument(const CodeRef& instrument) {
  // Futures-market instruments are recorded with kSourceFutures, all others with kSourceSecurity.
  select(instrument, isFuturesMarket(instrument.key.market) ? kSourceFutures : kSourceSecurity);
}

// Period 0 opens the futures tick chart, 1 the minute chart, and any other value a K-line chart
// with that period in the parameter's low byte. Markets 0x10 and 0x20 open a market page chosen by
// the index's position in its market, e.g. position 3 in market 0x10 gives kShanghaiB; unknown
// positions fall to the default case.
PageRequest Navigation::defaultPage(const CodeRef& instrument) const {
  PageRequest r;
  r.pageType = kKLine;
  setRequestInstrument(r, instrument);
  const uint8_t market = instrument.key.market;
  const auto forPeriod = [&](uint16_t chart) {
    if (m_analysisPeriod == 0) {
      r.pageType = kFuturesTick;
      r.parameter = 0;
    } else if (m_analysisPeriod == 1) {
      r.pageType = kMinuteChart;
      r.parameter = kMinuteChartParameter;
    } else {
      r.pageType = chart;
      r.parameter = static_cast<uint8_t>(m_analysisPeriod);
    }
  };
  if (isFuturesMarket(market)) {
    forPeriod(kFuturesKLine);
  } else if (market == 0x10) {
    switch (indexPosition(instrument)) {
      case 1: r.pageType = kShanghaiTrend; break;
      case 3: r.pageType = kShanghaiB; break;
      case 9: r.pageType = kShanghai180; break;
      default: r.pageType = kShanghaiA; break;
    }
    r.parameter = kMinuteChartParameter;
  } else if (market == 0x20) {
    switch (indexPosition(instrument)) {
      case 1: r.pageType = kShenzhenTrend; break;
      case 2: r.pageType = kShenzhenA; break;
      case 3: r.pageType = kShenzhenB; break;
      default: r.pageType = kShenzhenComposite; break;
    }
    r.parameter = kMinuteChartParameter;
  } else {
    forPeriod(kKLine);
  }
  return r;
}

// The selection is consumed and the finder closed as soon as there is an active view and a
// selection, even when no target comes back. A source above kSourceConsumed is mapped back by
// subtracting it.
std::optional<PageRequest> Navigation::targetFromSelection() {
  CBasePageView* view = activeView();
  if (!view || m_selection.source == kSourceNone) return std::nullopt;
  const PageRequest current = view->request();
  const CodeRef instrument = m_selection.instrument;
  int source = m_selection.source;
  if (source > kSourceConsumed) source -= kSourceConsumed;
  m_selection.source = kSourceNone;
  if (m_finderClose) m_finderClose();

  PageRequest target = current;
  setRequestInstrument(target, instrument);
  const uint8_t market = instrument.key.market;
  const bool index = isIndexMarket(market);

  if (current.pageType == kBlank) {
    target = PageRequest::ofType(kBoard);
    setRequestInstrument(target, instrument);
    target.parameter = kListSingleInstrument;
    // On a blank page, sources 3..14 become a row offset of 1..12, e.g. source 5 gives offset 3.
    if (source >= 3 && source <= 14) target.rowOffset = static_cast<uint8_t>(source - 2);
    return target;
  }
  const bool chart = isChartLike(current.pageType);
  // Off a chart, or for a series source, the target page depends only on the source; a series
  // source opens a futures K-line chart even from a chart.
  if (!chart || source > kSourceSeriesBase) {
    if (source == kSourceSecurity || source == kSourceBoardRow) {
      if (index) {
        // For an index, periods 0 and 1 open the market's ADL page, longer periods the index
        // K-line chart.
        if (m_analysisPeriod <= 1) {
          target.pageType = market == 0x10 ? kShanghaiAdl : kShenzhenAdl;
          target.parameter = kMinuteChartParameter;
        } else {
          target.pageType = kIndexKLine;
          target.parameter = static_cast<uint8_t>(m_analysisPeriod);
        }
      } else {
        target = defaultPage(instrument);
      }
    } else if (source == kSourceFutures) {
      target = defaultPage(instrument);
      if (target.pageType == kFuturesTick) target.parameter = kMinuteChartParameter;
    } else if (source > kSourceSeriesBase) {
      target.pageType = kFuturesKLine;
      // The series number sits in bits 8..15 above the day period, e.g. source kSourceSeriesBase +
      // 2 gives kDayPeriod | 0x200.
      target.parameter = kDayPeriod | (static_cast<uint32_t>(source - kSourceSeriesBase) << 8);
    }
    // A minute chart always gets the minute-chart value in its low byte, whatever the source.
    if (target.pageType == kMinuteChart) target.parameter = withPeriod(target.parameter, kMinuteChartParameter);
    return target;
  }
  // On a chart the same kind of chart opens for the new instrument; the securities charts switch
  // between the index and the stock forms, and retarget themselves in place when they can.
  if (source == kSourceSecurity) {
    if (current.pageType == kIndexKLine && !index) {
      target.pageType = kKLine;
    } else if (current.pageType == kKLine || current.pageType == kMinuteChart) {
      if (index) {
        if (current.pageType == kKLine) target.pageType = kIndexKLine;
        else target = defaultPage(instrument);
      } else {
        // The page changes its instrument itself; nullopt tells enter() not to navigate.
        view->retarget(instrument);
        return std::nullopt;
      }
    }
  }
  // Every other chart case keeps the current chart type with the new instrument.
  return target;
}

bool Navigation::enter() {
  CBasePageView* view = activeView();
  if (!view) return false;
  // The board's own instrument, before the target consumes the selection.
  auto* board = dynamic_cast<BoardPage*>(view);
  const bool fromBoard = board && view->pageType() == kBoard;
  const std::optional<PageRequest> target = targetFromSelection();
  // Linking needs the switch on, no maximised pane and a kBoard page; when no other pane was
  // relinked, Enter falls through to the normal target.
  if (m_linking && !m_maximised && fromBoard && linkFromBoard(*board)) return true;
  if (!target) return false;
  m_pending = *target;
  return Navigate();
}

bool Navigation::linkFromBoard(BoardPage& board) {
  const std::vector<CodeRef> rows = board.boardRows();
  const int32_t selected = board.selectedRow();
  // A board without a valid selected row links nothing.
  if (selected < 0 || static_cast<size_t>(selected) >= rows.size()) return false;
  const CodeRef instrument = rows[static_cast<size_t>(selected)];
  const size_t boardPane = m_host.activePane();
  int linked = 0;
  for (size_t pane = 0; pane < m_host.paneCount(); ++pane) {
    if (pane == boardPane) continue;
    CBasePageView* v = m_host.paneView(pane);
    if (!v || !followsLinking(v->pageType()) || (v->request().flags & kRequestNoLinking) != 0) continue;
    PageRequest r = v->request();
    setRequestInstrument(r, instrument);
    // Each relinked pane goes through navigatePane, so its own history and carried list are
    // handled as for any other move.
    if (navigatePane(pane, r)) ++linked;
  }
  // The board's pane is made active again so focus stays on the board after the other panes
  // changed.
  m_host.activatePane(boardPane);
  return linked > 0;
}

// ---------------------------------------------------------------- market pages

std::optional<CodeRef> Navigation::indexOfMarket(uint8_t market, int position) const {
  const CodeTables* tables = m_host.codeTables();
  if (!tables || position < 1) return std::nullopt;
  const SecuritiesTable& s = tables->securities();
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const CodeEntry* e = s.entry(i);
    if (!e || e->key.market != market) continue;
    if (++seen == position) return CodeRef::of(e->key, static_cast<uint16_t>(i));
  }
  return std::nullopt;
}

// The first entry in an index market whose trimmed name equals `name` is returned.
std::optional<CodeRef> Navigation::indexNamed(std::string_view name) const {
  const CodeTables* tables = m_host.codeTables();
  if (!tables) return std::nullopt;
  const SecuritiesTable& s = tables->securities();
  for (size_t i = 0; i < s.size(); ++i) {
    const CodeEntry* e = s.entry(i);
    if (e && isIndexMarket(e->key.market) && trimmedName(*e) == name)
      return CodeRef::of(e->key, static_cast<uint16_t>(i));
  }
  return std::nullopt;
}

// Returns the same 1-based position that indexOfMarket takes; 0 means not an index, no tables, or
// not found.
int Navigation::indexPosition(const CodeRef& instrument) const {
  const CodeTables* tables = m_host.codeTables();
  if (!tables || !isIndexMarket(instrument.key.market)) return 0;
  const SecuritiesTable& s = tables->securities();
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const CodeEntry* e = s.entry(i);
    if (!e || e->key.market != instrument.key.market) continue;
    ++seen;
    if (e->key == instrument.key) return seen;
  }
  return 0;
}

// Named indexes are looked up by name first and fall back to a fixed position; the composite page
// falls back to entry 0 of the table, whatever its market.
std::optional<CodeRef> Navigation::marketPageIndex(uint16_t type) const {
  switch (type) {
    case kShanghai180:
      if (auto r = indexNamed("上证180")) return r;
      return indexOfMarket(0x10, 10);
    case kShanghaiA: return indexOfMarket(0x10, 2);
    case kShenzhenA: return indexOfMarket(0x20, 2);
    case kShanghaiB: return indexOfMarket(0x10, 3);
    case kShenzhenB: return indexOfMarket(0x20, 3);
    case kShenzhenComposite: {
      if (auto r = indexNamed("深证综指")) return r;
      const CodeTables* tables = m_host.codeTables();
      const CodeEntry* first = tables ? tables->securities().entry(0) : nullptr;
      if (!first) return std::nullopt;
      return CodeRef::of(first->key, 0);
    }
    case kBothMarkets: return indexOfMarket(0x10, m_bothMarketsIndex);
    default:
      // Every page in a group range shows the first index of its market.
      if (inRange(type, kShanghaiLead, kShanghaiPower)) return indexOfMarket(0x10, 1);
      if (inRange(type, kShenzhenLead, kShenzhenPower)) return indexOfMarket(0x20, 1);
      return std::nullopt;
  }
}

bool Navigation::openMarketPage(uint16_t type) {
  const auto index = marketPageIndex(type);
  if (!index) return false;
  // Fields of the active page's request other than those reset here are kept.
  PageRequest r = activeView() ? activeView()->request() : PageRequest{};
  r.pageType = type;
  r.flags = 0;
  r.parameter = kMinuteChartParameter;
  setRequestInstrument(r, *index);
  m_pending = r;
  return Navigate();
}

// Opens the kShanghaiA page for the index named "上证50"; false when the tables hold no such name.
bool Navigation::openShanghai50() {
  const auto index = indexNamed("上证50");
  if (!index) return false;
  PageRequest r = PageRequest::ofType(kShanghaiA);
  r.parameter = kMinuteChartParameter;
  setRequestInstrument(r, *index);
  m_pending = r;
  return Navigate();
}

// ---------------------------------------------------------------- keys

bool Navigation::onKey(uint32_t key) {
  switch (key) {
    case vk::kEscape: return back();
    case vk::kReturn: return enter();
    case vk::kPrior: return stepCarried(-1);
    case vk::kNext: return stepCarried(+1);
    case vk::kHome: return homeEnd(false);
    case vk::kEnd: return homeEnd(true);
    case vk::kF1: return dealOrPriceTable(true);
    case vk::kF1 + 1: return dealOrPriceTable(false);
    case vk::kF1 + 4: return switchTrendAndKLine();
    case vk::kF1 + 5:
      // The key runs the menu command tied to block 5000, and does nothing when the menus have
      // none.
      if (auto command = m_host.menuCommandOfBlock(5000)) {
        m_host.runCommand(*command);
        return true;
      }
      return false;
    case vk::kF1 + 6: return switchMarket();
    case vk::kF1 + 7: return stepPeriod();
    case vk::kF1 + 10:
      // Maximising is refused with fewer than two panes; the flag only blocks linking here.
      if (m_host.paneCount() < 2) return false;
      m_maximised = !m_maximised;
      return true;
    case vk::kF1 + 11:
      if (m_f12Command == 0) return false;
      m_host.runCommand(m_f12Command);
      return true;
    default: return false;
  }
}

bool Navigation::homeEnd(bool end) {
  CBasePageView* view = activeView();
  if (!view) return false;
  PageRequest r = view->request();
  const uint16_t type = r.pageType;
  if (type == kRanking) {
    // The current letter is the parameter's low byte; a letter not in the list counts as position
    // 0. End steps forward and Home back, both wrapping: End on 'I' gives (5 + 1) % 6 = 0, i.e.
    // '@'; Home on '@' gives 5, i.e. 'I'.
    const char letter = static_cast<char>(r.parameter & 0xFF);
    int at = 0;
    for (int i = 0; i < kRankingLetterCount; ++i)
      if (kRankingLetters[i] == letter) at = i;
    at = end ? (at + 1) % kRankingLetterCount : (at + kRankingLetterCount - 1) % kRankingLetterCount;
    r.parameter = (r.parameter & ~0xFFu) | static_cast<uint8_t>(kRankingLetters[at]);
    m_pending = r;
    return Navigate();
  }
  // A high nibble of 2 in the target's first byte picks the Shenzhen group, any other value the
  // Shanghai group.
  const bool shenzhen = (r.target[0] >> 4) == 2;
  const uint16_t first = shenzhen ? kShenzhenTrend : kShanghaiTrend;
  const uint16_t last = shenzhen ? kShenzhenPower : kShanghaiPower;
  if (!inRange(type, first, last)) return false;
  // Home on the first page of a group reports the key as handled without navigating; End on the
  // last page wraps to the first.
  if (!end && type == first) return true;  // the first page of the group stays
  r.pageType = end ? (type == last ? first : static_cast<uint16_t>(type + 1)) : static_cast<uint16_t>(type - 1);
  m_pending = r;
  return Navigate();
}

bool Navigation::switchTrendAndKLine() {
  CBasePageView* view = activeView();
  if (!view) return false;
  PageRequest r = view->request();
  const uint16_t type = r.pageType;
  const bool futures = isFuturesMarket(r.target[0]);
  if (isMarketPage(type)) {
    r.pageType = kIndexKLine;
    // Market pages open the index K-line chart: the mask clears byte 2 and the low byte, keeping
    // bytes 1 and 3, and the day period goes into the low byte.
    r.parameter = withPeriod(r.parameter & 0xFF00FF00u, kDayPeriod);
  } else if (type == kMinuteChart) {
    if (futures) {
      r.pageType = kFuturesKLine;
      r.parameter = withPeriod(r.parameter, kDayPeriod);
    } else {
      r.pageType = kKLine;
      r.parameter = kDayPeriod;
    }
  } else if (type == kIndexKLine) {
    // The market page of the index.
    const PageRequest page = defaultPage(requestInstrument(r));
    r.pageType = page.pageType;
    r.parameter = kMinuteChartParameter;
  } else if (type == kFuturesTick) {
    r.pageType = futures ? kFuturesKLine : kKLine;
    r.parameter = withPeriod(r.parameter, kDayPeriod);
  } else if (type == kFuturesKLine) {
    if ((r.parameter & 0xFF00) != 0) return true;  // a continuous series has no minute chart
    r.pageType = kMinuteChart;
    r.parameter = kMinuteChartParameter;
  } else if (type == kKLine) {
    r.pageType = kMinuteChart;
    r.parameter = kMinuteChartParameter;
  } else {
    return false;
  }
  m_pending = r;
  return Navigate();
}

bool Navigation::switchMarket() {
  CBasePageView* view = activeView();
  if (!view) return false;
  const uint16_t type = view->pageType();
  uint16_t to = 0;
  // Types in the kShanghai180..kShanghaiPower range map to type + 13, types in
  // kShenzhenComposite..kShenzhenPower to type - 13; any other page returns false.
  if (inRange(type, kShanghai180, kShanghaiPower)) to = static_cast<uint16_t>(type + 13);
  else if (inRange(type, kShenzhenComposite, kShenzhenPower)) to = static_cast<uint16_t>(type - 13);
  else return false;
  return openMarketPage(to);
}

bool Navigation::dealOrPriceTable(bool deals) {
  CBasePageView* view = activeView();
  if (!view) return false;
  PageRequest r = view->request();
  const uint16_t type = r.pageType;
  const uint16_t indexTable = deals ? kIndexDeals : kIndexPrices;
  const uint16_t table = deals ? kDeals : kPriceLevels;
  // F1 (deals true) and F2 open the index table for market pages and index charts, and the
  // instrument table for instrument charts and tables.
  if (isMarketPage(type) || type == kIndexKLine || type == kIndexPrices || type == kIndexDeals) {
    r.pageType = indexTable;
  } else if (type == kMinuteChart || type == kPriceLevels || type == kKLine || type == kDeals ||
             type == kFuturesKLine || type == kFuturesTick) {
    r.pageType = table;
  } else if (isBoardLike(type) && m_selection.source % kSourceConsumed == kSourceBoardRow) {
    setRequestInstrument(r, m_selection.instrument);
    m_selection.source = kSourceNone;
    r.pageType = isIndexMarket(m_selection.instrument.key.market) ? indexTable : table;
    r.parameter = 0;
    r.headerSet = -1;
  } else {
    return false;
  }
  // Asking for the table already shown reports the key as handled without reopening it.
  if (r.pageType == type) return true;
  m_pending = r;
  return Navigate();
}

bool Navigation::chooseAnalysisPeriod(int period) {
  // The period is stored even when no page uses it, so the next chart opened through defaultPage
  // starts with it.
  m_analysisPeriod = period;
  CBasePageView* view = activeView();
  if (!view) return false;
  const uint16_t type = view->pageType();
  if (period != 0 && period != 1) {
    // A K-line period chosen on the tick or minute chart opens the instrument's K-line chart in
    // it; a K-line chart changes its own period.
    if (type != kMinuteChart && type != kFuturesTick) return false;
    PageRequest r = view->request();
    r.pageType = isFuturesMarket(r.target[0]) ? kFuturesKLine : kKLine;
    r.parameter = withPeriod(r.parameter, static_cast<uint8_t>(period));
    m_pending = r;
    return Navigate();
  }
  // An instrument's own charts; an index's K-line chart leads to its market page instead (F5).
  if (type != kKLine && type != kFuturesKLine && type != kMinuteChart && type != kFuturesTick) return false;
  const uint16_t target = period == 0 ? kFuturesTick : kMinuteChart;
  // Choosing the period of the chart already shown returns false and leaves the page alone.
  if (type == target) return false;
  PageRequest r = view->request();
  r.pageType = target;
  r.parameter = withPeriod(r.parameter, kMinuteChartParameter);
  m_pending = r;
  return Navigate();
}

bool Navigation::stepPeriod() {
  int period = m_analysisPeriod;
  // 4 -> 5 -> ... -> 14, and from 14 or a period outside 4..13 back to 5.
  period = (period >= 4 && period <= 13) ? period + 1 : 5;
  m_analysisPeriod = period;
  CBasePageView* view = activeView();
  if (!view) return true;
  const uint16_t type = view->pageType();
  // The new period is kept even on pages other than K-line charts; the key then counts as handled
  // without navigating.
  if (type != kKLine && type != kIndexKLine && type != kFuturesKLine) return true;
  PageRequest r = view->request();
  r.parameter = withPeriod(r.parameter, static_cast<uint8_t>(period));
  m_pending = r;
  return Navigate();
}

}  // namespace qz
