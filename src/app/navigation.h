#pragma once
// Moving between pages: the pending request that menu commands, keys, the code finder and the
// mouse fill in, the navigation that replaces a pane's page by the view its request selects, each
// pane's back history of boards and the instrument list a chart carries from the board it was
// opened from, the current selection, window linking, the global analysis period and the keys the
// main frame handles when the page did not take them.
//
// Navigation works on panes through NavigationHost (the main frame), so it is tested alone with a
// host of plain pages.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "app/page_request.h"
#include "app/page_types.h"
#include "market/code_records.h"

namespace qz {

class CodeTables;

inline constexpr int MaxCntPvInfo = 10;
inline constexpr const char* kHistoryOverflowError =
    "Qz Error : in SetPvInfo(), m_nCntPvInfo bigger than MaxCntPvInfo!";

// Selection sources.
inline constexpr int kSourceNone = 0;
inline constexpr int kSourceSecurity = 1;
inline constexpr int kSourceFutures = 2;
inline constexpr int kSourceSeriesBase = 3;  // 3 + k: futures continuous series k
inline constexpr int kSourceBoardRow = 4;    // a board row chosen for a deal or price table
inline constexpr int kSourceConsumed = 100;  // added once a selection has been used

// Commands of the navigation.
constexpr uint32_t kCmdMarketPageBase = 36200;      // + page type 16..47: that market page
constexpr uint32_t kCmdShanghai50 = 36250;          // "上证50指数"
constexpr uint32_t kCmdLinkingSwitch = 36251;       // "联动总开关"
constexpr uint32_t kCmdZoomPane = 33158;            // "窗口放大/恢复(F11)"
constexpr uint32_t kCmdAnalysisPeriodBase = 32977;  // + period number 0..15: "分析周期"
constexpr uint32_t kCmdBigOrderPage = 36264;        // "主力大单成交明细": the big-order detail page (64)

// What navigation needs from a board-like page (quote boards, rankings).
class BoardPage {
 public:
  virtual ~BoardPage() = default;
  virtual std::vector<CodeRef> boardRows() const = 0;
  // The column the board is sorted by, -1 for none, and its direction.
  virtual int boardSortColumn() const = 0;
  virtual bool boardSortDescending() const { return true; }
  // Sorts the board again as it was when it was left.
  virtual void restoreSort(int column, bool descending) {
    (void)column;
    (void)descending;
  }
  virtual int32_t firstVisibleRow() const = 0;
  virtual int32_t selectedRow() const = 0;
  // Shows the rows from `first` on (clamped to the list) and selects `selected` when it is a row
  // of the list.
  virtual void restoreRows(int32_t first, int32_t selected) = 0;
  // Whether a double click at a point opens the instrument of the row there (a board may keep
  // some cells for its own double-click action).
  virtual bool opensRowAt(const Point& p) const {
    (void)p;
    return true;
  }
  // Whether an instrument chosen in the code finder goes into the list (before the selected
  // row) instead of opening its page: lists the user edits take it.
  virtual bool insertsPickedInstrument() const { return false; }
};

// One entry of a pane's back history.
struct PvInfo {
  PageRequest request;
  int32_t firstRow = 0;
  int16_t selectedRow = 0;
  // The board's sort, so that its rows come back in the order they were left in.
  int sortColumn = -1;
  bool sortDescending = true;
};

// The instruments a board showed when a chart was opened from it.
struct CarriedList {
  std::vector<CodeRef> entries;
  int position = 0;
  int sortColumn = -1;
};

struct PaneNavigation {
  std::array<PvInfo, MaxCntPvInfo> m_pvInfo{};
  int m_nCntPvInfo = 0;
  CarriedList carried;
};

class NavigationHost {
 public:
  virtual ~NavigationHost() = default;
  virtual size_t paneCount() const = 0;
  virtual size_t activePane() const = 0;
  virtual void activatePane(size_t pane) = 0;
  virtual CBasePageView* paneView(size_t pane) const = 0;
  virtual PaneNavigation& paneRecord(size_t pane) = 0;
  // The view of a request whose type has a view class; null when it cannot be made.
  virtual std::unique_ptr<CBasePageView> makeView(const PageRequest& request) = 0;
  // Puts the view into the pane in place of its page (which closes) and gives it its area.
  virtual CBasePageView* replaceView(size_t pane, std::unique_ptr<CBasePageView> view) = 0;
  // Posts message 1152 with lParam 1 to a new page: its first update.
  virtual void postFirstUpdate(CBasePageView& page) = 0;
  virtual void showError(const std::string& text) = 0;
  virtual void runCommand(uint32_t command) = 0;
  // The command of the quote-menu item of a block number (F6 asks for 5000).
  virtual std::optional<uint32_t> menuCommandOfBlock(uint32_t block) const {
    (void)block;
    return std::nullopt;
  }
  virtual const CodeTables* codeTables() const = 0;
};

struct Selection {
  CodeRef instrument;
  int source = kSourceNone;
};

class Navigation {
 public:
  explicit Navigation(NavigationHost& host) : m_host(host) {}

  PageRequest& pending() { return m_pending; }
  bool restoring() const { return m_restoring; }

  // Navigates the active pane with the pending request; true when a view was shown.
  bool Navigate();
  bool Navigate(const PageRequest& request);
  bool navigatePane(size_t pane, const PageRequest& request);

  // Esc: back to the last page of the pane's history; false when it is empty.
  bool back();
  // Page Up (-1) / Page Down (+1) through the carried list of a chart, wrapping.
  bool stepCarried(int delta);
  // Enter: linking or the target of the current selection.
  bool enter();
  // The keys the main frame handles when the page did not take them; true when handled.
  bool onKey(uint32_t key);

  // ---- the current selection
  void select(const CodeRef& instrument, int source);
  void selectInstrument(const CodeRef& instrument);  // source by the instrument's class
  const Selection& selection() const { return m_selection; }
  // The request the selection leads to from the active page, or nullopt (also when the chart
  // was retargeted in place). Consumes the selection.
  std::optional<PageRequest> targetFromSelection();

  // ---- instruments and their pages
  // The page type and parameter an instrument opens with by the analysis period.
  PageRequest defaultPage(const CodeRef& instrument) const;
  // Market-page commands: sets the pending request and navigates; false when the index is not
  // in the code table or the type is not a market page.
  bool openMarketPage(uint16_t type);
  bool openShanghai50();
  std::optional<CodeRef> marketPageIndex(uint16_t type) const;
  // The 1-based position of a securities index among the indexes of its exchange, 0 if none.
  int indexPosition(const CodeRef& instrument) const;
  void setBothMarketsIndexPosition(int position) { m_bothMarketsIndex = position; }
  int bothMarketsIndexPosition() const { return m_bothMarketsIndex; }

  // ---- global switches
  int analysisPeriod() const { return m_analysisPeriod; }
  void setAnalysisPeriod(int period) { m_analysisPeriod = period; }
  // "分析周期" chosen: the period becomes the global one, and Tick (0) or "分时走势" (1) chosen on
  // the chart of an instrument opens that instrument's tick or minute chart. False when nothing
  // was opened.
  bool chooseAnalysisPeriod(int period);
  bool linkingSwitch() const { return m_linking; }
  void setLinkingSwitch(bool on) { m_linking = on; }
  bool paneMaximised() const { return m_maximised; }
  void setPaneMaximised(bool on) { m_maximised = on; }
  void setF12Command(uint32_t command) { m_f12Command = command; }

  // Closes the code finder when it is open (Esc and a navigation close it); set by the frame.
  void setFinderClose(std::function<bool()> close) { m_finderClose = std::move(close); }

  // The views that follow linking: K-line charts, the minute chart and the futures tick chart.
  static bool followsLinking(uint16_t type);

 private:
  CBasePageView* activeView() const;
  PageRequest currentRequest(size_t pane) const;
  void pushHistory(PaneNavigation& record, const PageRequest& current, CBasePageView* view);
  bool linkFromBoard(BoardPage& board);
  bool marketKey(uint32_t key);
  bool homeEnd(bool end);
  bool switchTrendAndKLine();
  bool switchMarket();
  bool dealOrPriceTable(bool deals);
  bool stepPeriod();
  std::optional<CodeRef> indexOfMarket(uint8_t market, int position) const;
  std::optional<CodeRef> indexNamed(std::string_view name) const;

  NavigationHost& m_host;
  PageRequest m_pending;
  bool m_restoring = false;
  std::optional<PvInfo> m_restoreEntry;
  Selection m_selection;
  int m_analysisPeriod = 12;
  bool m_linking = false;
  bool m_maximised = false;
  uint32_t m_f12Command = 0;
  int m_bothMarketsIndex = 1;
  std::function<bool()> m_finderClose;
};

}  // namespace qz
