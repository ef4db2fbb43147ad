#pragma once
// The main frame: owns the document and the frame components, runs the one-second timer, posts
// and handles its own notifications (message 1144), routes commands, input and painting.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/code_finder.h"
#include "app/document.h"
#include "app/frame_component.h"
#include "app/menu_model.h"
#include "app/navigation.h"
#include "app/page_factory.h"
#include "app/pane_tree.h"
#include "app/view.h"
#include "platform/host_services.h"
#include "platform/message_loop.h"
#include "platform/notice_board.h"
#include "platform/profile_file.h"

namespace qz {

class CodeTables;
struct PageEnvironment;

// A key the frame handles later, posted by a page that passes it on (Esc from a menu command, F5
// on a chart), so that the page is never closed while it is still running. The frame does not
// offer it to the page again.
constexpr uint32_t kMsgFrameKey = kWmUser + 210;

// Commands of the pane tree and the screen files.
constexpr uint32_t kCmdSplitColumn = 36330;      // "分割列": the active pane gets a column beside it
constexpr uint32_t kCmdSplitRow = 36331;         // "分割行"
constexpr uint32_t kCmdDeleteColumn = 36332;     // "删除列": the active pane's column goes
constexpr uint32_t kCmdDeleteRow = 36333;        // "删除行"
constexpr uint32_t kCmdSaveScreen = 36334;       // "保存当前屏幕"
constexpr uint32_t kCmdLoadScreen = 36335;       // "读取屏幕文件"
constexpr uint32_t kCmdChooseStartScreen = 36336;  // "选择启动屏幕"
constexpr uint32_t kCmdScreenLayoutFirst = 35328;  // + k: the k-th layout of "Scr" in BlkAttr.cfg
constexpr uint32_t kCmdScreenLayoutLast = 35359;

inline constexpr const char* kMaximisedScreenError = "窗口最大化状态下不允许保存或调入屏幕!";

// The mouse pointer the page area shows at a point: over a bar between panes it says which way
// the bar moves.
enum class PaneCursor { Arrow, ColumnBar, RowBar };

struct StatusPane {
  int id;
  int width;          // pixels; 0 = takes the remaining room
  std::string text;
};

class CMainFrame : public Window, public NavigationHost {
 public:
  CMainFrame(MessageLoop& loop, HostServices& host, std::filesystem::path home);
  ~CMainFrame() override;

  // Components are added before create() and live at least as long as the frame.
  void addComponent(FrameComponent* component);

  // Start-up: read the data roots, load every component's files, open the empty page, start
  // timer 737 and post the start-up notification (1144, code 0).
  bool create();
  // Close handling: components first (the quote session closes its transport), then the timer.
  void close();
  bool isCreated() const { return m_created; }

  int64_t onMessage(const Message& message) override;

  // The seconds clock, refreshed by every tick of timer 737.
  int64_t now() const { return m_now; }

  void postNotify(int code);
  // A push packet was applied: the components that check quotes run.
  void quotePushed();

  // Commands (menu choices, script "command ID").
  bool onCommand(uint32_t command);
  CommandState commandState(uint32_t command) const;
  // Whether the active page, a component or the frame itself acts on a command now (a page's
  // popup entries that the page passes on are enabled by this).
  bool commandAvailable(uint32_t command) const;
  // The instrument the code finder chose for insertion into the active board; taking it clears it.
  std::optional<CodeRef> takePickedInstrument() { return std::exchange(m_pickedInstrument, std::nullopt); }
  const MenuBarModel& menuBar() const { return m_menus; }
  // Builds the menu bar again (the user blocks changed) and tells the front end.
  void rebuildMenus();
  void setMenusChanged(std::function<void()> changed) { m_menusChanged = std::move(changed); }
  // The code list's rows that run commands: every menu entry and the components' own (formulas).
  std::vector<CodeListRow> codeListCommandRows() const;

  const std::vector<StatusPane>& statusPanes() const { return m_panes; }
  void setStatusText(int paneId, const std::string& text);
  bool statusBarVisible() const { return m_statusBarVisible; }

  // Pages.
  CDocument& document() { return m_document; }
  const CDocument& document() const { return m_document; }
  CView* activeView() const { return m_document.activeView(); }
  // Shows a new page in place of the active one (which closes) and returns it.
  CView* openPage(std::unique_ptr<CView> page);

  // ---- navigation
  Navigation& navigation() { return m_navigation; }
  const Navigation& navigation() const { return m_navigation; }
  CodeFinder& codeFinder() { return m_finder; }
  // The code tables the navigation and the code finder look instruments up in (null: none yet).
  void setCodeTables(const CodeTables* tables) { m_codeTables = tables; }
  // The page a request opens: the registered maker of its type, else a placeholder that names
  // the page; null for a type without a view class.
  std::unique_ptr<CBasePageView> makePage(const PageRequest& request);
  // Splits the active pane into columns or rows (the pane tree says where the new pane goes); the
  // new pane starts empty and becomes active. Returns its number.
  size_t splitPane(SplitAxis axis);
  size_t addPane() { return splitPane(SplitAxis::Columns); }
  // Deletes the active pane's column or row with every page in it; false when nothing went (the
  // last pane, or no such column or row: then with a message).
  bool deletePane(SplitAxis axis);
  const PaneTree& paneTree() const { return m_tree; }
  // Replaces the panes by those of a screen file: its arrangement scaled to the page area, its
  // pages with their fonts, the first active. False (nothing changed) when the file cannot be read,
  // is ignored (13 bytes or less, no magic), does not hold together (with a message) or a pane is
  // maximised (with a message).
  bool loadScreen(const std::filesystem::path& file);
  // Writes the panes, their sizes, pages and fonts to a screen file (atomically); false with a
  // message when a pane is maximised, false and logged when the file cannot be written.
  bool saveScreen(const std::filesystem::path& file);
  // The start screen named in the application profile ("System"/"启动屏幕"), empty when none.
  std::filesystem::path startScreen() const;
  // The layouts of "Scr" in BlkAttr.cfg, in command order (35328 and on).
  const std::vector<std::filesystem::path>& screenLayouts() const { return m_screenLayouts; }
  // Closes a pane with its page, history and carried list; the last pane stays.
  bool closePane(size_t pane);
  Rect paneRect(size_t pane) const;
  PaneCursor cursorAt(const Point& p) const;
  // Makes the pane under a point active; false when there is none.
  bool activatePaneAt(const Point& p);
  void setLinkingSwitch(bool on);
  void togglePaneMaximised();

  // NavigationHost
  size_t paneCount() const override { return m_paneList.size(); }
  size_t activePane() const override { return m_activePane; }
  void activatePane(size_t pane) override;
  CBasePageView* paneView(size_t pane) const override;
  PaneNavigation& paneRecord(size_t pane) override { return m_paneList.at(pane).record; }
  std::unique_ptr<CBasePageView> makeView(const PageRequest& request) override { return makePage(request); }
  CBasePageView* replaceView(size_t pane, std::unique_ptr<CBasePageView> view) override;
  void postFirstUpdate(CBasePageView& page) override;
  void showError(const std::string& text) override;
  void runCommand(uint32_t command) override;
  const CodeTables* codeTables() const override { return m_codeTables; }
  std::optional<uint32_t> menuCommandOfBlock(uint32_t block) const override;
  // The view makers by page type; components register theirs in onLoad.
  PageFactory& pageFactory() { return m_pageFactory; }
  // What the frame gives the pages it creates: the host, its keys and the active-page switch.
  PageEnvironment pageEnvironment();
  void setPageRect(const Rect& rect);
  const Rect& pageRect() const { return m_pageRect; }
  void drawPage(Canvas& canvas);
  // What needs painting since the last take, in page coordinates: the page rectangle after the
  // frame or a page asked for everything, else the parts that pages marked (a chart's live
  // update); empty when nothing changed.
  std::vector<Rect> takeDirtyAreas();
  // The next paint draws everything (input and commands from the front end change pages).
  void invalidateAll() { m_dirtyAll = true; }
  bool keyDown(uint32_t key, uint32_t modifiers);
  bool charInput(const std::string& text);
  void mouse(const MouseEvent& event);
  // Whether the quote connection is up; nullopt when no component owns one.
  std::optional<bool> connectionState() const;
  // What `dump` prints: the frame's state, then each text the active page draws.
  std::vector<std::string> dumpLines();

  // Wiring to the front end.
  void setRepaintRequest(std::function<void()> request);
  void setCloseRequest(std::function<void()> request) { m_closeRequest = std::move(request); }
  void setStatusBarToggle(std::function<void(bool)> toggle) { m_statusBarToggle = std::move(toggle); }

  HostServices& host() { return m_host; }
  NoticeBoard& notices() { return m_notices; }
  const std::filesystem::path& home() const { return m_home; }
  ProfileFile& appProfile() { return m_appProfile; }
  // The data roots ("System"/"DataDir" for securities, "QhDataDir" for futures).
  const std::filesystem::path& dataDir() const { return m_dataDir; }
  const std::filesystem::path& futuresDataDir() const { return m_futuresDataDir; }
  uint32_t qzMessage() const { return m_qzMessage; }
  std::string caption() const;

 private:
  void buildMenus();
  void onSecondTick();
  void onNotify(int code);
  CView* placeView(size_t pane, std::unique_ptr<CView> view);
  CView* viewInPane(size_t pane) const;
  void layoutPanes();
  // The panes from `first` on (count of them) went from the tree: their pages go too.
  void dropPanes(size_t first, size_t count, size_t nextActive);
  bool refusedWhileMaximised();
  void screenCommand(uint32_t command);
  bool paneBarMouse(const MouseEvent& event);
  bool finderKey(uint32_t key);
  void chooseFinderRow();
  bool boardChoiceKey(uint32_t key);
  // The keys of the frame itself (navigation, F11), after the page has had them.
  bool frameKeyDown(uint32_t key);
  void requestRepaint() {
    m_dirtyAll = true;
    if (m_repaintRequest) m_repaintRequest();
  }
  std::filesystem::path dataRoot(const char* key, const char* fallback) const;

  HostServices& m_host;
  NoticeBoard m_notices;
  std::filesystem::path m_home;
  ProfileFile m_appProfile;
  std::filesystem::path m_dataDir;
  std::filesystem::path m_futuresDataDir;
  std::vector<FrameComponent*> m_components;
  CDocument m_document;
  PageFactory m_pageFactory;
  struct Pane {
    WindowHandle view = kNoWindow;
    PaneNavigation record;
  };
  // The pages of the tree's leaves, in leaf order.
  std::vector<Pane> m_paneList;
  PaneTree m_tree;
  std::optional<PaneTree::Bar> m_draggedBar;
  int m_dragOffset = 0;  // from the pointer to the dragged bar's left (top) edge
  std::vector<std::filesystem::path> m_screenLayouts;
  std::filesystem::path m_lastScreen;
  size_t m_activePane = 0;
  Navigation m_navigation{*this};
  CodeFinder m_finder;
  std::optional<CodeRef> m_pickedInstrument;
  const CodeTables* m_codeTables = nullptr;
  MenuBarModel m_menus;
  std::vector<StatusPane> m_panes;
  Rect m_pageRect{0, 0, 0, 0};
  uint32_t m_qzMessage;
  int64_t m_now = 0;
  bool m_created = false;
  bool m_closed = false;
  bool m_statusBarVisible = true;
  bool m_dirtyAll = true;
  std::function<void()> m_repaintRequest;
  std::function<void()> m_closeRequest;
  std::function<void(bool)> m_statusBarToggle;
  std::function<void()> m_menusChanged;
};

}  // namespace qz
