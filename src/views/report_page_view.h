#pragma once
// The quote board: one row per instrument of a list, one column per catalogue position, paged
// and sorted. It asks the server for the quotes of its visible rows only, lets the server rank
// long lists (0x7000 / 0x7100) and sorts short ones itself, ignores answers to requests it has
// since replaced, and redraws only the rows whose record changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "app/menu_model.h"
#include "app/navigation.h"
#include "views/board_list.h"
#include "views/column_catalogue.h"
#include "views/draw_table.h"

namespace qz {

class CodeTables;
class ProfileFile;

// Commands of the board.
constexpr uint32_t kCmdSortDescending = 35306;   // "排序↓"
constexpr uint32_t kCmdSortAscending = 35307;    // "排序↑"
constexpr uint32_t kCmdSortCancel = 35308;       // "取消排序"
constexpr uint32_t kCmdHeaderSave = 33171;       // "保存抬头"
constexpr uint32_t kCmdHeaderSaveAs = 33172;     // "另存抬头"
constexpr uint32_t kCmdHeaderEdit = 33174;       // "抬头设置"
constexpr uint32_t kCmdHeaderDefault = 34930;    // "恢复缺省抬头"
constexpr uint32_t kCmdSelectA = 34998;          // "选为合约A(套利等)"
constexpr uint32_t kCmdSelectB = 34999;          // "选为合约B(套利等)"
constexpr uint32_t kCmdZoomWindow = 33158;       // "窗口放大/恢复(F11)"

inline constexpr const char* kTradingNotConnected = "交易系统未连接，无法下单。请先登录交易账户。";
inline constexpr const char* kSystemHeaderRefused = "用户不能修改系统抬头,请另存抬头。";
inline constexpr const char* kBigOrderHeaderRefused = "用户不能改变大单抬头!";
inline constexpr const char* kHeaderNameTaken = "输入的抬头名与已有抬头名相同，请重新输入！";
inline constexpr const char* kHeaderOverwrite = "您将覆盖抬头：";

// What a board needs from the terminal.
struct BoardServices {
  CodeTables* tables = nullptr;
  const ColumnCatalogue* catalogue = nullptr;
  HeaderSets* headerSets = nullptr;
  ProfileFile* mainSettings = nullptr;  // where header sets are saved (may be null)
  // Sends a request for `page`; false when nothing went out.
  std::function<bool(std::string packet, WindowHandle page)> sendRequest;
  std::function<uint16_t()> nextSerial;
  std::function<int64_t()> now;             // the seconds clock
  std::function<void(const std::string&)> notice;
  std::function<int()> bigOrderType;
  // Shows a popup menu at a page point and answers the chosen command (nullopt: none).
  std::function<std::optional<uint32_t>(const std::vector<MenuEntry>&, const Point&)> popupMenu;
};

class CReportPageView : public CBasePageView, public BoardPage {
 public:
  CReportPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                  BoardServices services, BoardList list);

  std::string title() const override { return m_list.title; }
  const std::vector<CodeRef>& rows() const { return m_list.rows; }
  CDrawTable& table() { return *m_table; }
  uint16_t serial() const { return m_serial; }
  uint8_t sortFlags() const { return m_sortFlags; }
  int sortColumn() const { return m_sortColumn; }
  int headerSet() const { return m_headerSet; }
  bool bigOrderPage() const { return m_bigOrder; }

  // Asks for the data the page shows now (creation, paging, reconnect).
  void RequestData();
  // Sorts by a position: descending or ascending; the classification decides how.
  void sortBy(int position, bool descending);
  void cancelSort();
  // Handles an answer of the page; false when it is not for the page (old serial, other type).
  bool OnQuoteEvent(const std::string& packet);
  // The one-second work: highlights that ran out and periodic sorting.
  void OnTimer(int64_t now);
  void selectHeaderSet(int index);
  void setBigOrderColumns(bool on);

  std::vector<MenuEntry> headerPopupMenu() const;
  std::vector<MenuEntry> rowPopupMenu() const;

  // CBasePageView
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  void onMouse(const MouseEvent& event) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  int64_t onMessage(const Message& message) override;
  void checkHighlights(int64_t now) override { OnTimer(now); }
  void startPage() override { RequestData(); }

  // BoardPage: what the navigation carries to a chart and restores on going back.
  std::vector<CodeRef> boardRows() const override { return m_list.rows; }
  int boardSortColumn() const override { return m_sortFlags != 0 ? m_sortColumn : -1; }
  bool boardSortDescending() const override { return (m_sortFlags & SortFlags::kAscending) == 0; }
  void restoreSort(int column, bool descending) override;
  int32_t firstVisibleRow() const override { return static_cast<int32_t>(m_table->firstRow()); }
  int32_t selectedRow() const override { return static_cast<int32_t>(m_table->selectedRow()); }
  void restoreRows(int32_t first, int32_t selected) override;
  bool opensRowAt(const Point& p) const override;

 protected:
  void layoutObjects() override;

 private:
  int64_t now() const { return m_services.now ? m_services.now() : 0; }
  bool send(std::string packet);
  WireInstrument wireOf(const CodeRef& ref) const;
  void requestRows(size_t first, size_t end, bool allRows);
  void sendListRequest();
  void sortLocally();
  void scrollTo(size_t first);
  void moveSelection(int delta);
  void applyColumns();
  void saveHeaderSet(bool asNew);
  void editHeaderSet();
  void orderFromSelectedCell(int position, size_t row);

  BoardServices m_services;
  BoardList m_list;
  CDrawTable* m_table = nullptr;
  uint32_t m_qzMessage;
  uint16_t m_serial = 0;
  size_t m_reqFirst = 0, m_reqEnd = 0;
  uint8_t m_sortFlags = 0;
  int m_sortColumn = -1;
  int64_t m_lastSort = 0;
  int m_headerSet = 0;
  std::vector<int> m_columns;
  bool m_bigOrder = false;
  int m_headerClickColumn = -1;
};

}  // namespace qz
