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
#include "app/formula_compound_links.h"
#include "app/menu_model.h"
#include "app/navigation.h"
#include "platform/host_services.h"
#include "views/board_list.h"
#include "views/column_catalogue.h"
#include "views/compound_board_columns.h"
#include "views/draw_table.h"

namespace qz {

class CodeTables;
class CompoundFieldCalculator;
class CompoundFieldFile;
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
// Row menu commands that act on the selected row through other parts of the terminal.
constexpr uint32_t kCmdAddToMainBlock = 34934;       // "加入主自选板"
constexpr uint32_t kCmdAddAllToMainBlock = 34948;    // "全部合约加入主自选板"
constexpr uint32_t kCmdAddRelativeFirst = 34935;     // "C1加入" .. "C12加入" (34946)
constexpr uint32_t kCmdAddMainContract = 34947;      // "主力合约加入"
constexpr uint32_t kCmdNewBlankBlock = 34932;        // "新建空白自选板"
constexpr uint32_t kCmdBlockSave = 33170;            // "板块保存"
constexpr uint32_t kCmdBlockSaveAs = 34931;          // "板块另存"
constexpr uint32_t kCmdContinuousFirst = 32961;      // "C1连续图" .. "C6连续图", "主力合约连续图", "该品种指数图" (32968)
constexpr uint32_t kCmdCompoundFieldLinks = kCmdCompoundLinks;  // "复合字段关联设置"
constexpr uint32_t kCmdCompoundFieldShow = 35318;    // "复合字段显示/取消"
constexpr uint32_t kCmdAlertSettings = 35324;        // "预警设置"
constexpr uint32_t kCmdSelectOptionMenu = 33169;     // "选为期权菜单"
constexpr uint32_t kCmdSelectCombinationMenu = 35407;  // "选为组合菜单"
constexpr uint32_t kCmdBigOrderColumns = 35316;      // "大单字段显示/取消"

inline constexpr const char* kTradingNotConnected = "交易系统未连接，无法下单。请先登录交易账户。";
inline constexpr const char* kSystemHeaderRefused = "用户不能修改系统抬头,请另存抬头。";
inline constexpr const char* kBigOrderHeaderRefused = "用户不能改变大单抬头!";
inline constexpr const char* kHeaderNameTaken = "输入的抬头名与已有抬头名相同，请重新输入！";
inline constexpr const char* kHeaderOverwrite = "您将覆盖抬头：";
inline constexpr const char* kCompanyInfoMissing = "个股资料暂不可用。";
inline constexpr const char* kBlockSettingsName = "BlkAttr.cfg";
inline constexpr const char* kBlockTitleSection = "BlkTitle";

class HeaderSetEditor;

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
  // Shows a popup menu at a page point and answers the chosen command (nullopt: none); unset,
  // the page's host shows it.
  std::function<std::optional<uint32_t>(const std::vector<MenuEntry>&, const Point&)> popupMenu;
  // Runs the header-set dialog over the editor; true when closed with OK. Unset: no dialog.
  std::function<bool(HeaderSetEditor&)> headerSetDialog;
  // A command of the popup menus that the page does not handle itself (user blocks, charts,
  // alerts...): the frame routes it. False when nobody took it.
  std::function<bool(uint32_t)> frameCommand;
  // Whether anyone in the terminal handles a command the page passes on (unset: nobody yet).
  std::function<bool(uint32_t)> commandAvailable;
  // The instrument picked from the code list for insertion into the list; taking it clears it.
  std::function<std::optional<CodeRef>()> takePickedInstrument;
  // The company information of a securities instrument (F10); false when it cannot be shown.
  std::function<bool(const CodeRef&)> openCompanyInfo;
  // The program-wide arbitrage contracts A (false) and B (true).
  std::function<void(bool contractB, const CodeRef&)> arbitrageContract;
  ProfileFile* blockSettings = nullptr;  // BlkAttr.cfg (may be null)
  // A user-block list changed its rows (Delete, an instrument from the code finder): its block
  // file follows.
  std::function<void(const BoardList&)> userBlockEdited;
  // The compound-field associations and the formulas that compute them (both or neither).
  CompoundFieldFile* compoundFields = nullptr;
  CompoundFieldCalculator* compoundCalculator = nullptr;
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

  // Asks for the data the page shows now (creation, paging).
  void RequestData();
  // After a reconnect the server has forgotten what the page asked for: the page asks as it did
  // first, a sorted page for its ranking or all its rows again.
  void RequestAgain();
  // Sorts by a position: descending or ascending; the classification decides how.
  void sortBy(int position, bool descending);
  void cancelSort();
  // Handles an answer of the page; false when it is not for the page (old serial, other type).
  bool OnQuoteEvent(const std::string& packet);
  // The one-second work: highlights that ran out and periodic sorting.
  void OnTimer(int64_t now);
  void selectHeaderSet(int index);
  void setBigOrderColumns(bool on);
  // "复合字段显示/取消": the board's block joins or leaves the list of boards showing compound
  // fields.
  void toggleCompoundFields();
  bool compoundFieldsShown() const { return m_compoundShown; }
  // The associations changed (the settings dialog saved): the columns are laid out again.
  void compoundFieldsChanged();
  // The block number the board is listed under in the compound-field boards.
  int32_t compoundBlock() const { return m_compoundBlock; }
  CompoundBoardColumns* compoundColumns() { return m_compound.get(); }

  std::vector<MenuEntry> headerPopupMenu() const;
  std::vector<MenuEntry> rowPopupMenu() const;
  // A menu as the host shows it, each command enabled by the page or by whoever handles it.
  std::vector<PopupMenuItem> popupItems(const std::vector<MenuEntry>& menu) const;
  BoardStyle style() const { return m_list.style(); }
  const BoardList& list() const { return m_list; }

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
  bool insertsPickedInstrument() const override { return m_list.editable; }

 protected:
  void layoutObjects() override;
  void drawPage(Canvas& canvas, const Rect& clip) override;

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
  void runHeaderSetEditor(int mode);
  void orderFromSelectedCell(int position, size_t row);
  // Shows a menu and runs the command chosen.
  void popup(const std::vector<MenuEntry>& menu, const Point& where);
  void runMenuCommand(uint32_t command);
  bool insertPicked(const CodeRef& picked);
  void deleteSelectedRow();
  void recordListMenu(bool combination);
  // The list insertion code of a row's instrument (futures index + 10000, securities by exchange).
  int16_t rowCode(const CodeRef& ref) const;
  // Shows or hides the compound columns by the flag and lays them out for the rows.
  void applyCompound();
  void requestCompoundBars();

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
  std::unique_ptr<CompoundBoardColumns> m_compound;
  bool m_compoundShown = false;
  int32_t m_compoundBlock = -1;
};

}  // namespace qz
