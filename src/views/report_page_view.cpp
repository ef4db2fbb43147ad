/*
 * Shows one board: a list of instrument rows drawn by a CDrawTable whose columns come from a
 * header set, optionally extended with compound and big-order columns. Data arrives in two steps.
 * RequestData sends a request chosen by m_sortFlags and stamps it with m_serial. onMessage then
 * passes transport answers to OnQuoteEvent, which accepts only packets with that serial, apart
 * from compound day bars. Sorting is local (rows reordered once), all-rows (every row fetched,
 * then sorted here and again on the timer) or server-ranked (the server returns the ordered rows,
 * asked again on the timer). Keys, mouse and popup menus change selection, editable rows, header
 * sets and sort, and commands the page does not take go to the frame through BoardServices.
 */
#include "views/report_page_view.h"

#include "views/header_set_editor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/app_constants.h"
#include "market/code_tables.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "quote/packet_header.h"
#include "quote/transport/transport_event.h"

namespace qz {

namespace {

// When the selection scrolls past the rows last asked for, moveSelection widens the new request by
// this many rows.
constexpr size_t kScrollMargin = 16;     // rows asked for beyond the visible ones when scrolling
// OnTimer re-sorts all-rows boards once more than this many seconds have passed since m_lastSort.
constexpr int64_t kResortAllRowsSeconds = 10;
// OnTimer asks for a server ranking again once more than this many seconds have passed since
// m_lastSort.
constexpr int64_t kResortServerSeconds = 30;
// The message id on which a board showing big-order columns asks for them again.
constexpr uint32_t kMsgBigOrderType = 1150;
// Table positions of the bid and ask columns. Double clicks on them lead to orderFromSelectedCell
// instead of selecting the instrument.
constexpr int kBidPosition = 10;
constexpr int kAskPosition = 16;

}  // namespace

CReportPageView::CReportPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                 BoardServices services, BoardList list)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_list(std::move(list)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  // addObject takes ownership of the table. m_table is only a pointer to it and is valid for the
  // page's lifetime.
  auto table = std::make_unique<CDrawTable>(*m_services.catalogue, *m_services.tables, sysControl(), m_services.now);
  m_table = static_cast<CDrawTable*>(addObject(std::move(table)));
  // The table reads the rows through a pointer to m_list.rows. Every change to the rows below is
  // followed by setRows again.
  m_table->setRows(&m_list.rows);
  m_table->setFont(pageFont());
  // A negative header set in the request picks the default set for these rows.
  m_headerSet = request.headerSet >= 0 ? request.headerSet : defaultHeaderSet(m_list.rows);
  applyColumns();
  // A list from a quote-menu item is listed by its block; a built-in board by the number its
  // request carries.
  m_compoundBlock = m_list.block;
  // A list without a block falls back to the request's target bytes, decoded the same way as in
  // listOf. A built-in board therefore gets kBuiltinListBlock plus its market.
  if (m_compoundBlock < 0) {
    uint32_t block = 0;
    for (int i = 4; i >= 1; --i) block = (block << 8) | request.target[i];
    m_compoundBlock = static_cast<int32_t>(block);
  }
  if (m_services.compoundFields && m_services.compoundCalculator) {
    m_compound = std::make_unique<CompoundBoardColumns>(*m_services.compoundFields, *m_services.compoundCalculator,
                                                        *m_services.tables);
    // Whether compound fields show is remembered per block in the compound-field file.
    m_compoundShown = m_services.compoundFields->showsBlock(m_compoundBlock);
    applyCompound();
  }
  // The page parameter may carry an initial sort: its low byte the sort flags (0x01 descending,
  // 0x02 ascending), its third byte the column (a ranking menu item opens its category so).
  const auto initialFlags = static_cast<uint8_t>(request.parameter & 0xFF);
  // The request for it goes out when the page starts (an answer to a page not yet open is lost).
  if ((initialFlags & (SortFlags::kDescending | SortFlags::kAscending)) != 0)
    restoreSort(static_cast<int>((request.parameter >> 16) & 0xFF), (initialFlags & SortFlags::kAscending) == 0);
}

void CReportPageView::applyColumns() {
  const HeaderSets* sets = m_services.headerSets;
  // Big-order columns win over the chosen set. If the set index no longer exists, the catalogue
  // decides.
  if (m_bigOrder && sets) m_columns = sets->bigOrderHeader();
  else if (sets && sets->set(m_headerSet)) m_columns = sets->set(m_headerSet)->positions;
  else {
    m_columns.clear();
    // The fallback shows every catalogue position from 1 in order, leaving position 0 out.
    for (size_t i = 1; i < m_services.catalogue->size(); ++i) m_columns.push_back(static_cast<int>(i));
  }
  m_table->setColumns(m_columns);
}

void CReportPageView::applyCompound() {
  // With no compound columns, or with them hidden, the table's extra columns are cleared.
  if (!m_compound || !m_compoundShown) {
    m_table->setExtraColumns({}, {});
    return;
  }
  m_compound->setRows(m_list.rows);
  // The value callback captures this and is evaluated while the table draws.
  m_table->setExtraColumns(m_compound->columns(), [this](const ColumnDef& c, CodeRef& ref) {
    return m_compound->value(c, ref);
  });
}

void CReportPageView::requestCompoundBars() {
  // Day bars are only asked for the visible range, and only when at least one compound field is
  // associated.
  if (!m_compound || !m_compoundShown || !m_compound->anyAssociated()) return;
  m_compound->requestBars(
      m_list.rows, m_table->firstRow(), m_table->visibleEnd(),
      [this] { return m_services.nextSerial ? m_services.nextSerial() : uint16_t{0}; },
      [this](std::string packet) { return send(std::move(packet)); }, now());
}

void CReportPageView::toggleCompoundFields() {
  if (!m_compound) return;
  m_compoundShown = m_services.compoundFields->toggleBlock(m_compoundBlock);
  applyCompound();
  if (m_compound->anyAssociated()) {
    // The server is asked for the board's columns again as they stand.
    const int type = m_services.bigOrderType ? m_services.bigOrderType() : 1;
    if (type >= 0 && type <= 5)
      send(buildBigOrderColumnsRequest(m_bigOrder, m_services.nextSerial ? m_services.nextSerial() : 0,
                                       static_cast<uint8_t>(type)));
  }
  requestCompoundBars();
  invalidateRect(clientRect());
}

void CReportPageView::compoundFieldsChanged() {
  if (!m_compound) return;
  applyCompound();
  requestCompoundBars();
  invalidateRect(clientRect());
}

void CReportPageView::layoutObjects() {
  m_table->setFont(pageFont());
  m_table->setRect(clientRect());
  m_table->setRows(&m_list.rows);
}

void CReportPageView::drawPage(Canvas& canvas, const Rect& clip) {
  CBasePageView::drawPage(canvas, clip);
  // The page has filled the area with its background just before its objects draw.
  m_table->setFilledBackground(backgroundColour());
}

bool CReportPageView::send(std::string packet) {
  // An empty packet, or no send service, sends nothing and reports false. The page's handle goes
  // with each request.
  if (packet.empty() || !m_services.sendRequest) return false;
  return m_services.sendRequest(std::move(packet), handle());
}

WireInstrument CReportPageView::wireOf(const CodeRef& ref) const {
  // Futures go on the wire as market plus table index, and securities as market plus code text.
  if (ref.key.isFutures()) return WireInstrument::fromFuturesIndex(ref.key.market, ref.index);
  return WireInstrument::fromCodeKey(ref.key.market, ref.key.codeText());
}

void CReportPageView::requestRows(size_t first, size_t end, bool allRows) {
  // Example: with 30 rows, first 20 and end 45, the end becomes 30 and rows 20–29 are asked for.
  end = std::min(end, m_list.rows.size());
  if (first >= end && !allRows) return;
  std::vector<WireInstrument> wires;
  // An all-rows request ignores first and end and walks every row.
  for (size_t i = allRows ? 0 : first; i < (allRows ? m_list.rows.size() : end); ++i) {
    CodeRef& ref = m_list.rows[i];
    // Unresolved rows are skipped, so the request can hold fewer instruments than the range it
    // records.
    if (!m_services.tables->resolve(ref)) continue;  // rows that cannot be resolved stay empty
    wires.push_back(wireOf(ref));
  }
  // Without a serial service, the page's own counter increments and wraps at 16 bits. Answers are
  // matched against this value.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : static_cast<uint16_t>(m_serial + 1);
  // The recorded range is what moveSelection compares against to decide whether scrolling needs a
  // new request.
  m_reqFirst = allRows ? 0 : first;
  m_reqEnd = allRows ? m_list.rows.size() : end;
  send(buildReportRowsRequest(allRows, m_bigOrder, m_serial, wires));
  requestCompoundBars();
}

void CReportPageView::sendListRequest() {
  ServerSortRequest sort;
  sort.ascending = (m_sortFlags & SortFlags::kAscending) != 0;
  sort.bigOrderPage = m_bigOrder;
  sort.column = static_cast<uint8_t>(m_sortColumn);
  // The first row and page size travel as 16-bit values, and the column as one byte.
  sort.firstRow = static_cast<uint16_t>(m_table->firstRow());
  sort.rowCount = static_cast<uint16_t>(m_table->rowsPerPage());
  m_serial = m_services.nextSerial ? m_services.nextSerial() : static_cast<uint16_t>(m_serial + 1);
  m_reqFirst = m_table->firstRow();
  m_reqEnd = m_table->visibleEnd();
  // The list's selectors tell the server which instruments to rank.
  send(buildServerSortedListRequest(m_serial, sort, m_list.selectors));
  requestCompoundBars();
}

void CReportPageView::RequestData() {
  const size_t first = m_table->firstRow();
  const size_t end = m_table->visibleEnd();
  // Without a sort, or once its request has gone out, only the visible rows are asked for. With
  // every row already held (kAllRows), nothing is asked.
  if (m_sortFlags == 0 || (m_sortFlags & SortFlags::kApplied) != 0) {
    if ((m_sortFlags & SortFlags::kAllRows) == 0) requestRows(first, end, false);
    return;
  }
  // Reached only for a sort whose request has not gone out yet. After this call kApplied routes
  // later calls to the branch above.
  m_table->setSort(m_sortColumn, (m_sortFlags & SortFlags::kDescending) != 0);
  if (m_sortFlags & SortFlags::kAllRows) requestRows(0, m_list.rows.size(), true);
  else if (m_sortFlags & SortFlags::kServer) sendListRequest();
  else requestRows(first, end, false);
  m_sortFlags |= SortFlags::kApplied;
  m_lastSort = now();
}

void CReportPageView::RequestAgain() {
  // A sort already applied would otherwise ask for nothing (all rows held) or only for the
  // visible rows of a ranking the server no longer keeps.
  m_sortFlags = static_cast<uint8_t>(m_sortFlags & ~SortFlags::kApplied);
  m_reqFirst = m_reqEnd = 0;
  RequestData();
}

void CReportPageView::sortLocally() {
  const bool descending = (m_sortFlags & SortFlags::kDescending) != 0;
  CodeTables& tables = *m_services.tables;
  std::vector<std::pair<double, size_t>> keyed;
  // Sorts a copy of the rows with each resolved. The copy, now holding the resolved indexes,
  // replaces the list even if the column is unknown.
  std::vector<CodeRef> rows = m_list.rows;
  for (CodeRef& r : rows) tables.resolve(r);
  if (m_sortColumn == kSortByName || m_sortColumn == kSortByKey) {
    // Options and combinations have no short name of their own: their shown name sorts.
    const auto nameOf = [&](const CodeRef& r) {
      // Names compare on their first 8 bytes: longer names are cut and shorter ones padded with
      // zeros. Rows without an index all get an empty name and so end up together.
      std::array<unsigned char, 8> n{};
      CodeRef probe = r;
      const std::string name = r.index == kNoIndex ? std::string() : instrumentNameGbk(tables, probe);
      std::memcpy(n.data(), name.data(), std::min(n.size(), name.size()));
      return n;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const CodeRef& a, const CodeRef& b) {
      // Names and keys compare byte by byte, unsigned.
      const int c = m_sortColumn == kSortByKey ? std::memcmp(&a.key, &b.key, sizeof a.key)
                                               : std::memcmp(nameOf(a).data(), nameOf(b).data(), 8);
      return descending ? c > 0 : c < 0;
    });
  } else if (const ColumnDef* col = m_services.catalogue->at(m_sortColumn)) {
    // Each sort value is paired with its row index. The stable sort then keeps rows with equal
    // values in their previous order.
    for (size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(columnValue(*col, tables, rows[i]).sortValue, i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      return descending ? a.first > b.first : a.first < b.first;
    });
    std::vector<CodeRef> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keyed) sorted.push_back(rows[k.second]);
    rows = std::move(sorted);
  }
  m_list.rows = std::move(rows);
  m_table->setRows(&m_list.rows);
  m_lastSort = now();
  invalidateRect(clientRect());
}

void CReportPageView::sortBy(int position, bool descending) {
  const uint8_t direction = descending ? SortFlags::kDescending : SortFlags::kAscending;
  // The same column and direction as the current sort is ignored.
  if (position == m_sortColumn && (m_sortFlags & direction) != 0) return;
  // The class depends on the column, the row count and whether the list has server selectors. None
  // cancels any sort.
  const SortClass cls = classifySort(position, m_list.rows.size(), !m_list.selectors.empty());
  if (cls == SortClass::None) {
    cancelSort();
    return;
  }
  m_sortColumn = position;
  m_table->setSort(position, descending);
  if (cls == SortClass::Local) {
    // A local sort is done once, right now. It is then marked applied, so RequestData only fetches
    // the visible rows of the new order from row 0.
    m_sortFlags = direction | SortFlags::kLocalOnce;
    sortLocally();
    m_sortFlags |= SortFlags::kApplied;
    m_table->setFirstRow(0);
    RequestData();
    return;
  }
  // Server and all-rows sorts leave kApplied clear, so the RequestData call below sends their
  // request.
  m_sortFlags = direction | SortFlags::kServer | (cls == SortClass::AllRowsLocal ? SortFlags::kAllRows : 0);
  m_table->setFirstRow(0);
  RequestData();
}

void CReportPageView::cancelSort() {
  m_sortFlags = 0;
  m_sortColumn = -1;
  m_table->setSort(-1, true);
  // The list is rebuilt in its own order.
  std::vector<CodeRef>& rows = m_list.rows;
  CodeTables& tables = *m_services.tables;
  for (CodeRef& r : rows) tables.resolve(r);
  // Restores the list's own order: securities rows before futures rows, then by table index. The
  // stable sort keeps the current order among equal indexes.
  std::stable_sort(rows.begin(), rows.end(), [&](const CodeRef& a, const CodeRef& b) {
    if (a.key.isFutures() != b.key.isFutures()) return !a.key.isFutures();
    return a.index < b.index;
  });
  m_table->setRows(&m_list.rows);
  m_table->setFirstRow(0);
  invalidateRect(clientRect());
  RequestData();
}

bool CReportPageView::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header) return false;
  // Day bars of the compound fields come with serials of their own.
  if (m_compound && m_compoundShown && isKLineAnswerType(header->type) && m_compound->onAnswer(packet, now())) {
    m_table->valuesChanged();
    return true;
  }
  // Answers to requests other than the latest are dropped.
  if (header->serial != m_serial) return false;
  const uint16_t type = header->type;
  // Matches the all-rows answer type with or without bit 3 set. It is only used while an all-rows
  // sort is active, and then re-sorts the rows locally.
  if ((type & ~0x0008) == kPktReportAllRows) {
    if ((m_sortFlags & SortFlags::kAllRows) == 0) return false;
    sortLocally();
    return true;
  }
  if (isSortedListAnswerType(type)) {
    const auto answer = parseSortedListAnswer(packet);
    // An unparsable or empty ranking leaves the current rows as they are.
    if (!answer || answer->instruments.count == 0) return false;
    std::vector<CodeRef> rows;
    rows.reserve(answer->instruments.count);
    for (size_t i = 0; i < answer->instruments.count; ++i) {
      const WireInstrument w = answer->instrument(i);
      if (w.isFutures()) {
        // Only the low 16 bits are used as the futures index. An entry whose market differs from
        // the wire market becomes an empty key with kNoIndex, so that row stays unresolved.
        const uint16_t index = static_cast<uint16_t>(w.futuresIndex() & 0xFFFF);
        const CodeEntry* e = m_services.tables->futures().entry(index);
        rows.push_back(CodeRef::of(e && e->key.market == w.market ? e->key : CodeKey::make(w.market, ""),
                                   e && e->key.market == w.market ? index : kNoIndex));
      } else {
        const CodeKey key = CodeKey::make(w.market, w.code());
        const auto index = m_services.tables->search(key);
        rows.push_back(CodeRef::of(key, index.value_or(kNoIndex)));
      }
    }
    m_list.rows = std::move(rows);
    m_table->setRows(&m_list.rows);
    // A shorter ranking can leave the first row past the end, so scrolling restarts at row 0.
    if (m_table->firstRow() >= m_list.rows.size()) m_table->setFirstRow(0);
    if (m_compoundShown) compoundFieldsChanged();
    m_lastSort = now();
    invalidateRect(clientRect());
    return true;
  }
  return false;
}

void CReportPageView::OnTimer(int64_t t) {
  m_table->checkHighlights(t);
  if (m_compound && m_compoundShown && m_compound->stale()) compoundFieldsChanged();
  // Timed re-sorting applies only to server-class sorts whose first request has gone out.
  if ((m_sortFlags & SortFlags::kServer) == 0 || (m_sortFlags & SortFlags::kApplied) == 0) return;
  if (m_sortFlags & SortFlags::kAllRows) {
    // sortLocally updates m_lastSort itself. Example: last sort at 100, an all-rows board re-sorts
    // at 111 and a server ranking is asked again at 131.
    if (t - m_lastSort > kResortAllRowsSeconds) sortLocally();
  } else if (t - m_lastSort > kResortServerSeconds) {
    sendListRequest();
    m_lastSort = t;
  }
}

void CReportPageView::restoreSort(int column, bool descending) {
  const SortClass cls = classifySort(column, m_list.rows.size(), !m_list.selectors.empty());
  if (cls == SortClass::None) return;
  // A local sort can be done at once, before the page starts.
  if (cls == SortClass::Local) {
    sortBy(column, descending);
    return;
  }
  // The server's ranking is asked for when the page starts, from the restored first row.
  m_sortColumn = column;
  // Sets flags without kApplied, so the first RequestData sends the sort request.
  m_sortFlags = static_cast<uint8_t>((descending ? SortFlags::kDescending : SortFlags::kAscending) | SortFlags::kServer |
                                     (cls == SortClass::AllRowsLocal ? SortFlags::kAllRows : 0));
  m_table->setSort(column, descending);
}

void CReportPageView::restoreRows(int32_t first, int32_t selected) {
  const size_t count = m_list.rows.size();
  // A first row beyond the list (it may have become shorter) shows its last row.
  size_t from = first < 0 ? 0 : static_cast<size_t>(first);
  // Example: 50 rows with first 80 starts at row 49. A negative first row starts at 0, and an
  // empty list at 0.
  if (from >= count) from = count > 0 ? count - 1 : 0;
  m_table->setFirstRow(from);
  if (selected >= 0 && static_cast<size_t>(selected) < count) m_table->setSelectedRow(static_cast<size_t>(selected));
  invalidateRect(clientRect());
}

bool CReportPageView::opensRowAt(const Point& p) const {
  // Double clicks on the bid and ask cells place orders instead.
  const int column = m_table->columnAt(p.x);
  return m_table->rowAt(p.y) >= 0 && column != kBidPosition && column != kAskPosition;
}

void CReportPageView::scrollTo(size_t first) {
  m_table->setFirstRow(first);
  invalidateRect(clientRect());
  RequestData();
}

void CReportPageView::moveSelection(int delta) {
  const size_t count = m_list.rows.size();
  if (count == 0) return;
  size_t sel = m_table->selectedRow();
  // Example: selection 3 moved by -5 stops at 0. Moving down stops at the last row.
  if (delta < 0) sel = sel >= static_cast<size_t>(-delta) ? sel - static_cast<size_t>(-delta) : 0;
  else sel = std::min(count - 1, sel + static_cast<size_t>(delta));
  m_table->setSelectedRow(sel);
  const size_t first = m_table->firstRow();
  const size_t page = m_table->rowsPerPage();
  if (sel < first) {
    m_table->setFirstRow(sel);
    // Up: nothing to ask while the new first row is not before the one last asked for.
    if (sel < m_reqFirst && (m_sortFlags & SortFlags::kAllRows) == 0) {
      // Example: selecting row 30 when rows from 40 were asked sends a request from row 14 to the
      // visible end.
      const size_t from = sel >= kScrollMargin ? sel - kScrollMargin : 0;
      requestRows(from, m_table->visibleEnd(), false);
    }
  } else if (sel >= first + page) {
    m_table->setFirstRow(sel + 1 - page);
    // Example: a new end of 60 past the asked end of 55, with 100 rows, asks for the first row
    // through row 76.
    const size_t end = m_table->visibleEnd();
    // Down: nothing to ask while the new end row is not beyond the one last asked for.
    if (end > m_reqEnd && (m_sortFlags & SortFlags::kAllRows) == 0)
      requestRows(m_table->firstRow(), std::min(count, end + kScrollMargin), false);
  }
  invalidateRect(clientRect());
}

bool CReportPageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  const size_t count = m_list.rows.size();
  const size_t page = m_table->rowsPerPage();
  const size_t first = m_table->firstRow();
  switch (key) {
    // Example with 95 rows and 20 per page: PgUp at row 0 goes to 80, which is (94/20)*20, and at
    // row 30 to 10. The selection follows the new first row.
    case vk::kPrior:
      // Before the start it jumps to the last page.
      if (first == 0) scrollTo(count > page ? (count - 1) / page * page : 0);
      else scrollTo(first >= page ? first - page : 0);
      m_table->setSelectedRow(m_table->firstRow());
      return true;
    // With 95 rows and 20 per page, PgDn from row 80 wraps to 0 because 100 is not below 95.
    case vk::kNext:
      // Past the end back to the first page.
      scrollTo(first + page < count ? first + page : 0);
      m_table->setSelectedRow(m_table->firstRow());
      return true;
    case vk::kHome:
      scrollTo(0);
      m_table->setSelectedRow(0);
      return true;
    case vk::kEnd:
      // The last page starts at the same multiple of the page size that PgUp wraps to.
      scrollTo(count > page ? (count - 1) / page * page : 0);
      m_table->setSelectedRow(count ? count - 1 : 0);
      return true;
    case vk::kUp: moveSelection(-1); return true;
    case vk::kDown: moveSelection(+1); return true;
    case vk::kLeft:
      if (m_table->columnScroll() > 0) m_table->setColumnScroll(m_table->columnScroll() - 1);
      invalidateRect(clientRect());
      return true;
    case vk::kRight:
      m_table->setColumnScroll(m_table->columnScroll() + 1);
      invalidateRect(clientRect());
      return true;
    case vk::kReturn:
      // An instrument picked elsewhere takes precedence and is inserted. Otherwise the selected
      // row becomes the current instrument.
      if (m_services.takePickedInstrument)
        if (const auto picked = m_services.takePickedInstrument()) {
          insertPicked(*picked);
          return true;
        }
      if (m_table->selectedRow() < count) {
        m_services.tables->setCurrent(m_list.rows[m_table->selectedRow()]);
        if (environment().host) environment().host->setStatusText(kPaneMessage, "当前合约已选定");
      }
      return true;
    case vk::kF1:
    case vk::kF1 + 1:
      // Only a securities row becomes the current instrument this way.
      if (m_table->selectedRow() < count && !m_list.rows[m_table->selectedRow()].key.isFutures())
        m_services.tables->setCurrent(m_list.rows[m_table->selectedRow()]);
      return true;
    case vk::kF1 + 9:
      // For a securities row, the company-information opener is tried. When there is none, or it
      // reports false, the missing-information notice is shown.
      if (m_table->selectedRow() < count && !m_list.rows[m_table->selectedRow()].key.isFutures()) {
        const CodeRef& ref = m_list.rows[m_table->selectedRow()];
        if (!m_services.openCompanyInfo || !m_services.openCompanyInfo(ref))
          if (m_services.notice) m_services.notice(kCompanyInfoMissing);
      }
      return true;
    case vk::kDelete:
      deleteSelectedRow();
      return true;
    default:
      return CBasePageView::onKeyDown(key, modifiers);
  }
}

void CReportPageView::orderFromSelectedCell(int position, size_t row) {
  if (row >= m_list.rows.size()) return;
  const CodeRef& ref = m_list.rows[row];
  // Only rows whose market byte lies between 0x30 and 0x3F, in a bid or ask column, go further.
  if (ref.key.market < 0x30 || ref.key.market > 0x3F) return;
  if (position != kBidPosition && position != kAskPosition) return;
  // Trading is not part of this terminal yet: the order request ends in a notice.
  if (m_services.notice) m_services.notice(kTradingNotConnected);
}

void CReportPageView::onMouse(const MouseEvent& event) {
  if (event.button == MouseButton::Left && event.action == MouseAction::Down) {
    // The press records the header column it landed on, or -1 outside the header.
    m_headerClickColumn = m_table->inHeader(event.pos) ? m_table->columnAt(event.pos.x) : -1;
    const int row = m_table->rowAt(event.pos.y);
    if (row >= 0) {
      m_table->setSelectedRow(static_cast<size_t>(row));
      invalidateRect(clientRect());
    }
    return;
  }
  if (event.button == MouseButton::Left && event.action == MouseAction::Up) {
    const int column = m_table->inHeader(event.pos) ? m_table->columnAt(event.pos.x) : -1;
    // A header click is pressed and released on the same column.
    if (column >= 0 && column == m_headerClickColumn) {
      popup(headerPopupMenu(), event.pos);
      invalidateRect(clientRect());
    }
    // The reset comes after the popup has run its chosen command, so a sort chosen there still
    // sees the pressed column.
    m_headerClickColumn = -1;
    return;
  }
  if (event.button == MouseButton::Left && event.action == MouseAction::DoubleClick) {
    const int row = m_table->rowAt(event.pos.y);
    if (row < 0) return;
    m_table->setSelectedRow(static_cast<size_t>(row));  // the row clicked, whatever was selected
    const int column = m_table->columnAt(event.pos.x);
    // Any other column acts like Return: a picked instrument is inserted, or the row becomes
    // current.
    if (column == kBidPosition || column == kAskPosition) orderFromSelectedCell(column, static_cast<size_t>(row));
    else onKeyDown(vk::kReturn, 0);
    return;
  }
  if (event.button == MouseButton::Right && event.action == MouseAction::Down) {
    const int row = m_table->rowAt(event.pos.y);
    if (row < 0) return;
    m_table->setSelectedRow(static_cast<size_t>(row));
    invalidateRect(clientRect());
    popup(rowPopupMenu(), event.pos);
    return;
  }
  if (event.action == MouseAction::Wheel && event.wheelDelta != 0) {
    // Turning the wheel forward pages up, and back pages down, through the same key handling.
    onKeyDown(event.wheelDelta > 0 ? vk::kPrior : vk::kNext, 0);
  }
}

std::vector<MenuEntry> CReportPageView::headerPopupMenu() const {
  return {MenuEntry::item("排序↓", kCmdSortDescending), MenuEntry::item("排序↑", kCmdSortAscending),
          MenuEntry::item("取消排序", kCmdSortCancel),   MenuEntry::separatorEntry(),
          MenuEntry::item("保存抬头", kCmdHeaderSave),   MenuEntry::item("另存抬头", kCmdHeaderSaveAs),
          MenuEntry::item("抬头设置", kCmdHeaderEdit),   MenuEntry::item("恢复缺省抬头", kCmdHeaderDefault)};
}

std::vector<MenuEntry> CReportPageView::rowPopupMenu() const {
  const auto submenu = [](std::string text, std::vector<MenuEntry> children) {
    MenuEntry e;
    e.text = std::move(text);
    e.children = std::move(children);
    return e;
  };
  std::vector<MenuEntry> m;
  // Option and combination lists offer themselves as their exchange's menu instead of the
  // block commands.
  if (style() == BoardStyle::OptionList) {
    m.push_back(MenuEntry::item("选为期权菜单", kCmdSelectOptionMenu));
    m.push_back(MenuEntry::separatorEntry());
  } else if (style() == BoardStyle::CombinationList) {
    m.push_back(MenuEntry::item("选为组合菜单", kCmdSelectCombinationMenu));
    m.push_back(MenuEntry::separatorEntry());
  }
  m.push_back(MenuEntry::item("加入主自选板", kCmdAddToMainBlock));
  m.push_back(MenuEntry::item("全部合约加入主自选板", kCmdAddAllToMainBlock));
  std::vector<MenuEntry> relative;
  // Items C1 to C12 map to kCmdAddRelativeFirst through kCmdAddRelativeFirst + 11.
  for (uint32_t c = 1; c <= 12; ++c)
    relative.push_back(MenuEntry::item("C" + std::to_string(c) + "加入", kCmdAddRelativeFirst + c - 1));
  relative.push_back(MenuEntry::item("主力合约加入", kCmdAddMainContract));
  m.push_back(submenu("相对合约加入主自选板", std::move(relative)));
  m.push_back(MenuEntry::item("新建空白自选板", kCmdNewBlankBlock));
  if (style() == BoardStyle::Plain) {
    m.push_back(MenuEntry::item("板块保存", kCmdBlockSave));
    m.push_back(MenuEntry::item("板块另存", kCmdBlockSaveAs));
  }
  m.push_back(MenuEntry::separatorEntry());
  std::vector<MenuEntry> charts;
  // C1 to C6 take kCmdContinuousFirst to +5. The main-contract and index charts follow at +6 and
  // +7.
  for (uint32_t c = 1; c <= 6; ++c)
    charts.push_back(MenuEntry::item("C" + std::to_string(c) + "连续图", kCmdContinuousFirst + c - 1));
  charts.push_back(MenuEntry::item("主力合约连续图", kCmdContinuousFirst + 6));
  charts.push_back(MenuEntry::item("该品种指数图", kCmdContinuousFirst + 7));
  m.push_back(submenu("调期货相对月连续图", std::move(charts)));
  m.push_back(MenuEntry::item("复合字段关联设置", kCmdCompoundFieldLinks));
  m.push_back(MenuEntry::item("复合字段显示/取消", kCmdCompoundFieldShow));
  m.push_back(MenuEntry::item("大单字段显示/取消", kCmdBigOrderColumns, true));
  m.push_back(MenuEntry::separatorEntry());
  m.push_back(MenuEntry::item("选为合约A(套利等)", kCmdSelectA));
  m.push_back(MenuEntry::item("选为合约B(套利等)", kCmdSelectB));
  m.push_back(MenuEntry::item("预警设置", kCmdAlertSettings));
  m.push_back(MenuEntry::separatorEntry());
  m.push_back(MenuEntry::item("个股资料(F10)", kCmdKeyF10));
  m.push_back(MenuEntry::item("窗口放大/恢复(F11)", kCmdZoomWindow));
  m.push_back(submenu("功能键", {MenuEntry::item("PgUp", kCmdKeyPageUp), MenuEntry::item("PgDn", kCmdKeyPageDown),
                               MenuEntry::item("Home", kCmdKeyHome), MenuEntry::item("End", kCmdKeyEnd)}));
  m.push_back(MenuEntry::item("后退(Esc) ", kCmdKeyEsc));
  return m;
}

std::vector<PopupMenuItem> CReportPageView::popupItems(const std::vector<MenuEntry>& menu) const {
  // The page's own commands first; the rest are enabled when someone in the terminal takes them.
  return popupItemsOf(menu, [this](uint32_t command) -> std::optional<CommandState> {
    if (const auto state = commandState(command)) return state;
    // A command some other handler takes gets a default state. Commands nobody answers get no
    // state.
    if (m_services.commandAvailable && m_services.commandAvailable(command)) return CommandState{};
    return std::nullopt;
  });
}

void CReportPageView::popup(const std::vector<MenuEntry>& menu, const Point& where) {
  std::optional<uint32_t> chosen;
  // A popup service in the bundle takes precedence over the host's menu. Only the host gets the
  // enable states from popupItems.
  if (m_services.popupMenu) chosen = m_services.popupMenu(menu, where);
  else if (environment().host) chosen = environment().host->popupMenu(popupItems(menu), where);
  if (chosen) runMenuCommand(*chosen);
}

void CReportPageView::runMenuCommand(uint32_t command) {
  // The page gets the first chance at a command, and the frame gets the rest.
  if (onCommand(command)) return;
  if (m_services.frameCommand) m_services.frameCommand(command);
}

int16_t CReportPageView::rowCode(const CodeRef& ref) const {
  CodeRef r = ref;
  // An unresolvable row gets the append code.
  if (!m_services.tables->resolve(r)) return kListAppendRowCode;
  // Example: futures index 7 gives 10007, while a securities row at index 3010 outside the first
  // market group, with count1x 3000, gives 5010.
  if (r.key.isFutures()) return static_cast<int16_t>(r.index + 10000);
  const uint32_t count1x = m_services.tables->securities().count1x();
  if ((r.key.market >> 4) == 1) return static_cast<int16_t>(r.index);
  return static_cast<int16_t>(static_cast<int32_t>(r.index) - static_cast<int32_t>(count1x) + 5000);
}

bool CReportPageView::insertPicked(const CodeRef& picked) {
  CodeRef ref = picked;
  if (!m_services.tables->resolve(ref)) return false;
  const size_t selected = m_table->selectedRow();
  // A selection past the last row appends the picked instrument.
  const bool append = selected >= m_list.rows.size();
  const int16_t code = append ? kListAppendRowCode : rowCode(m_list.rows[selected]);
  const uint16_t serial = m_services.nextSerial ? m_services.nextSerial() : static_cast<uint16_t>(m_serial + 1);
  // The server is told the target row's code and the current first row before the local list
  // changes.
  send(buildListInsertRequest(serial, code, static_cast<int16_t>(m_table->firstRow()), wireOf(ref)));
  // The row goes in before the target row (or at the end), and the page shows it at once.
  const size_t at = append ? m_list.rows.size() : selected;
  m_list.rows.insert(m_list.rows.begin() + static_cast<std::ptrdiff_t>(at), ref);
  m_table->setRows(&m_list.rows);
  m_table->setSelectedRow(at);
  if (m_compoundShown) applyCompound();
  invalidateRect(clientRect());
  // Clearing the asked range makes later scrolling ask for rows again after the shift.
  m_reqFirst = m_reqEnd = 0;
  RequestData();
  // Only editable lists report the change, which lets the user block be saved.
  if (m_list.editable && m_services.userBlockEdited) m_services.userBlockEdited(m_list);
  return true;
}

void CReportPageView::deleteSelectedRow() {
  const size_t selected = m_table->selectedRow();
  // Rows can only be deleted from editable lists.
  if (!m_list.editable || selected >= m_list.rows.size()) return;
  m_list.rows.erase(m_list.rows.begin() + static_cast<std::ptrdiff_t>(selected));
  m_table->setRows(&m_list.rows);
  // Deleting the last row moves the selection to the new last row.
  if (!m_list.rows.empty() && selected >= m_list.rows.size()) m_table->setSelectedRow(m_list.rows.size() - 1);
  if (m_table->firstRow() >= m_list.rows.size()) m_table->setFirstRow(0);
  if (m_compoundShown) applyCompound();
  invalidateRect(clientRect());
  RequestData();
  if (m_services.userBlockEdited) m_services.userBlockEdited(m_list);
}

void CReportPageView::recordListMenu(bool combination) {
  ProfileFile* blocks = m_services.blockSettings;
  // Needs block settings and a list that came from a block.
  if (!blocks || m_list.block < 0) return;
  static constexpr std::pair<uint8_t, const char*> kExchanges[] = {
      {'0', "Sh"}, {'1', "Dce"}, {'2', "Zz"}, {'3', "Ine"}, {'5', "Cffex"}};
  for (const auto& [market, name] : kExchanges) {
    if (market != m_list.market) continue;
    // Example: block 12 recorded as the option menu writes "L 12" under key "Opt" in the section
    // "_" plus the exchange name plus "Opt". A combination menu writes "M 12" under "Comb"
    // instead.
    const std::string section = std::string("_") + name + (combination ? "Comb" : "Opt");
    blocks->setString(section, combination ? "Comb" : "Opt",
                      std::string(combination ? "M " : "L ") + std::to_string(m_list.block));
    blocks->save();
    return;
  }
}

void CReportPageView::selectHeaderSet(int index) {
  if (m_bigOrder) {
    // Header sets cannot change while big-order columns are shown.
    if (environment().host) environment().host->messageBox(kBigOrderHeaderRefused, "抬头");
    return;
  }
  if (!m_services.headerSets || !m_services.headerSets->set(index)) return;
  m_headerSet = index;
  // The block's pages open with the set chosen last.
  if (m_services.blockSettings && m_list.block >= 0) {
    // The key is the block number in decimal, and the value is the set index.
    m_services.blockSettings->setInt(kBlockTitleSection, std::to_string(m_list.block), index);
    m_services.blockSettings->save();
  }
  applyColumns();
  invalidateRect(clientRect());
}

void CReportPageView::runHeaderSetEditor(int mode) {
  HostServices* host = environment().host;
  HeaderSets* sets = m_services.headerSets;
  if (!sets) return;
  const auto editorMode = static_cast<HeaderSetEditor::Mode>(mode);
  // The editor is built before the refusals below because they show its caption.
  HeaderSetEditor editor(*m_services.catalogue, *sets, editorMode, m_headerSet, m_columns);
  if (m_bigOrder) {
    if (host) host->messageBox(kBigOrderHeaderRefused, editor.caption());
    return;
  }
  // Saving over a system set is refused before any dialog opens.
  if (editorMode == HeaderSetEditor::Mode::Save && m_headerSet < HeaderSets::kSystemSets) {
    if (host) host->messageBox(kSystemHeaderRefused, editor.caption());
    return;
  }
  if (!m_services.headerSetDialog || !m_services.headerSetDialog(editor)) return;
  if (const auto refusal = editor.refusal()) {
    if (host) host->messageBox(*refusal, editor.caption());
    return;
  }
  if (editor.overwrites()) {
    // Overwriting an existing set needs the user's OK. Without a host, nothing is overwritten.
    if (!host || host->messageBox(std::string(kHeaderOverwrite) + editor.name(), editor.caption(),
                                  MessageBoxButtons::OkCancel) != MessageBoxAnswer::Ok)
      return;
  }
  const int before = static_cast<int>(sets->sets().size());
  const int index = editor.apply(*sets);
  // Settings are written when the result is a user set, or when the number of sets changed.
  // Re-applying a system set writes nothing.
  const bool written = index >= HeaderSets::kSystemSets || static_cast<int>(sets->sets().size()) != before;
  if (written && m_services.mainSettings) {
    sets->store(*m_services.mainSettings, index);
    m_services.mainSettings->save();
  }
  selectHeaderSet(index);
}

void CReportPageView::setBigOrderColumns(bool on) {
  // Asking for the current state does nothing. A big-order type outside 0–5 leaves the columns
  // unchanged.
  if (on == m_bigOrder) return;
  const int type = m_services.bigOrderType ? m_services.bigOrderType() : 1;
  if (type < 0 || type > 5) return;
  m_bigOrder = on;
  const uint16_t serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  send(buildBigOrderColumnsRequest(on, serial, static_cast<uint8_t>(type)));
  applyColumns();
  invalidateRect(clientRect());
  RequestData();
}

bool CReportPageView::onCommand(uint32_t command) {
  switch (command) {
    case kCmdSortDescending:
    case kCmdSortAscending: {
      // Uses the column pressed in the header, or the current sort column when the command did not
      // come from a header.
      const int column = m_headerClickColumn >= 0 ? m_headerClickColumn : m_sortColumn;
      if (column >= 0) sortBy(column, command == kCmdSortDescending);
      return true;
    }
    case kCmdSortCancel:
      // Cancelling with no sort set does nothing.
      if (m_sortFlags != 0) cancelSort();
      return true;
    case kCmdHeaderSave: runHeaderSetEditor(static_cast<int>(HeaderSetEditor::Mode::Save)); return true;
    case kCmdHeaderSaveAs: runHeaderSetEditor(static_cast<int>(HeaderSetEditor::Mode::SaveAs)); return true;
    case kCmdHeaderEdit: runHeaderSetEditor(static_cast<int>(HeaderSetEditor::Mode::Edit)); return true;
    case kCmdHeaderDefault: selectHeaderSet(defaultHeaderSet(m_list.rows)); return true;
    case kCmdSelectA:
    case kCmdSelectB:
      if (m_table->selectedRow() < m_list.rows.size() && m_services.arbitrageContract)
        m_services.arbitrageContract(command == kCmdSelectB, m_list.rows[m_table->selectedRow()]);
      return true;
    case kCmdSelectOptionMenu:
    case kCmdSelectCombinationMenu:
      recordListMenu(command == kCmdSelectCombinationMenu);
      return true;
    case kCmdBigOrderColumns: setBigOrderColumns(!m_bigOrder); return true;
    case kCmdCompoundFieldShow:
      // Without compound columns the command stays unhandled, so the frame may take it.
      if (!m_compound) return false;
      toggleCompoundFields();
      return true;
    default: return CBasePageView::onCommand(command);
  }
}

std::optional<CommandState> CReportPageView::commandState(uint32_t command) const {
  if (command == kCmdSortCancel) return CommandState{m_sortFlags != 0, false};
  if (command == kCmdSelectA || command == kCmdSelectB)
    return CommandState{m_services.arbitrageContract != nullptr && m_table->selectedRow() < m_list.rows.size(), false};
  if (command == kCmdSelectOptionMenu) return CommandState{style() == BoardStyle::OptionList && m_services.blockSettings, false};
  if (command == kCmdSelectCombinationMenu)
    return CommandState{style() == BoardStyle::CombinationList && m_services.blockSettings, false};
  if (command == kCmdBigOrderColumns) {
    const int type = m_services.bigOrderType ? m_services.bigOrderType() : 1;
    // Enabled for a big-order type in 0–5, and checked while the big-order columns show.
    return CommandState{type >= 0 && type <= 5, m_bigOrder};
  }
  if (command == kCmdCompoundFieldShow && m_compound) return CommandState{true, m_compoundShown};
  if (command == kCmdHeaderSave || command == kCmdHeaderSaveAs || command == kCmdHeaderEdit)
    return CommandState{m_services.headerSetDialog != nullptr, false};
  if (command == kCmdSortDescending || command == kCmdSortAscending || command == kCmdHeaderDefault)
    return CommandState{true, false};
  if (command == kCmdKeyPageUp || command == kCmdKeyPageDown || command == kCmdKeyHome || command == kCmdKeyEnd ||
      command == kCmdKeyEsc)
    return CommandState{true, false};
  if (command == kCmdKeyF10) {
    // Company information is offered only when a securities row is selected.
    const bool securities = m_table->selectedRow() < m_list.rows.size() && !m_list.rows[m_table->selectedRow()].key.isFutures();
    return CommandState{securities, false};
  }
  return CBasePageView::commandState(command);
}

int64_t CReportPageView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    // Only transport events with completion 4 that carry a packet reach OnQuoteEvent.
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  } else if (message.id == kMsgBigOrderType && m_bigOrder) {
    const int type = m_services.bigOrderType ? m_services.bigOrderType() : 1;
    if (type >= 0 && type <= 5)
      send(buildBigOrderColumnsRequest(true, m_services.nextSerial ? m_services.nextSerial() : 0, static_cast<uint8_t>(type)));
  }
  // The base page sees every message, including those handled above.
  return CBasePageView::onMessage(message);
}

}  // namespace qz
