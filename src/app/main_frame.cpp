/*
 * Runs the terminal's main window: the panes of the page area, the views they show, the code
 * finder, navigation, menus and status panes, with everything else handed to the registered
 * components. Components are added before create(), which loads the profiles, runs each
 * component's onLoad, builds the menus and starts with one blank pane. The pane list keeps the
 * order of the pane tree's leaves, and each entry holds the handle of a view owned by m_document.
 * Timer ticks, notifications, commands and frame keys arrive as posted messages through onMessage.
 * Keys pass through the finder, the board choice and the active page before the frame's
 * navigation.
 */
#include "app/main_frame.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/app_constants.h"
#include "app/blank_view.h"
#include "app/market_data.h"
#include "app/placeholder_view.h"
#include "app/quote_menus.h"
#include "app/screen_file.h"
#include "app/sys_control.h"
#include "chart/kline_period.h"
#include "market/code_tables.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace fs = std::filesystem;

namespace {

// The linking switch lives in the main settings file, not in the app profile; the start-screen key
// below lives in the app profile's System section.
constexpr const char* kLinkingSection = "Setup";
constexpr const char* kLinkingKey = "窗口联动";
constexpr const char* kStartScreenKey = "启动屏幕";
constexpr const char* kScreenFilter = "屏幕文件 (*.scr)";
// The bars between panes.
constexpr Colour kPaneBarColour = rgb(96, 96, 96);

// Profile paths may be written with backslashes; turning them to '/' lets fs::path read them as
// separators, e.g. Scr\a.scr becomes Scr/a.scr.
std::string forwardSlashes(std::string value) {
  for (char& c : value)
    if (c == '\\') c = '/';
  return value;
}

// Digit and letter key codes equal their ASCII characters; these keys reach the finder as text
// through charInput, so key handling lets them pass.
bool isTypedKey(uint32_t key) { return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'); }

}  // namespace

// The message pane has width 0 and the others fixed widths. Navigation closes the finder through
// the hook, which repaints and returns true only when the finder was open.
CMainFrame::CMainFrame(MessageLoop& loop, HostServices& host, fs::path home)
    : Window(loop),
      m_host(host),
      m_notices(host),
      m_home(std::move(home)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  m_panes = {
      StatusPane{kPaneMessage, 0, "就绪"},
      StatusPane{kPaneIndexFirst, 170, ""},
      StatusPane{kPaneIndexFirst + 1, 170, ""},
      StatusPane{kPaneIndexLast, 170, ""},
      StatusPane{kPaneConnection, 70, "未连接"},
      StatusPane{kPaneClock, 70, ""},
  };
  m_navigation.setFinderClose([this] {
    const bool wasOpen = m_finder.close();
    if (wasOpen) requestRepaint();
    return wasOpen;
  });
}

// close() is guarded by m_created and m_closed, so an explicit close before destruction is not
// repeated.
CMainFrame::~CMainFrame() { close(); }

// Components must be added before create(), which runs their onLoad and collects their menus;
// every dispatch consults them in the order added.
void CMainFrame::addComponent(FrameComponent* component) { m_components.push_back(component); }

// Example: DataDir ..\Data becomes ../Data, which is relative, so the root is home/../Data
// normalised; an empty value gives home/fallback.
fs::path CMainFrame::dataRoot(const char* key, const char* fallback) const {
  std::string value = m_appProfile.getString("System", key, "");
  for (char& c : value)
    if (c == '\\') c = '/';
  if (value.empty()) return m_home / fallback;
  fs::path p(value);
  // A relative root is taken from the terminal home, as the old relative roots were taken from
  // the program directory.
  return (p.is_absolute() ? p : m_home / p).lexically_normal();
}

// A second call does nothing. The app profile is read before the data roots it names, and
// components load before the menus they add to. Pane 0 holds a blank page before the first tick
// and the posted startup notification.
bool CMainFrame::create() {
  if (m_created) return true;
  m_now = loop().clock().unixSeconds();
  m_appProfile.load(m_home / kAppProfileName);
  m_dataDir = dataRoot("DataDir", "Data");
  m_futuresDataDir = dataRoot("QhDataDir", "QhData");
  std::error_code ec;
  // Directory creation failures are ignored through ec.
  fs::create_directories(m_dataDir, ec);
  fs::create_directories(m_futuresDataDir, ec);

  {
    ProfileFile settings;
    settings.load(m_home / kMainSettingsName);
    m_navigation.setLinkingSwitch(settings.getInt(kLinkingSection, kLinkingKey, 0) != 0);
  }
  {
    // The predefined layouts: screen files named relative to the terminal home.
    ProfileFile blkAttr;
    blkAttr.load(m_home / kBlkAttrName);
    for (const auto& entry : blkAttr.entries("Scr")) {
      const std::string value = forwardSlashes(entry.second);
      // Each layout needs its own command, so entries stop being taken once there are Last - First
      // + 1: with First 100 and Last 109, at most 10 layouts.
      if (value.empty() || m_screenLayouts.size() > kCmdScreenLayoutLast - kCmdScreenLayoutFirst) continue;
      const fs::path p(value);
      m_screenLayouts.push_back(p.is_absolute() ? p : m_home / p);
    }
  }
  for (FrameComponent* c : m_components) c->onLoad(*this);
  buildMenus();

  m_paneList.emplace_back();
  m_activePane = 0;
  placeView(0, std::make_unique<CBlankView>(loop(), pageEnvironment()));

  loop().setTimer(handle(), kMainTimerId, kMainTimerPeriodMs);
  m_created = true;
  // The clock pane is filled at once rather than a second later.
  onSecondTick();
  postNotify(kNotifyStartupFinished);
  return true;
}

// With no panes yet a first pane is made, so the page always lands in the active pane.
CView* CMainFrame::openPage(std::unique_ptr<CView> page) {
  if (m_paneList.empty()) m_paneList.emplace_back();
  return placeView(m_activePane, std::move(page));
}

// Returns nullptr and drops the page when it is null or the pane does not exist. The new view is
// added and takes the pane's handle before the old one is removed. It becomes the document's
// active view only in the active pane.
CView* CMainFrame::placeView(size_t pane, std::unique_ptr<CView> page) {
  if (!page || pane >= m_paneList.size()) return nullptr;
  const WindowHandle old = m_paneList[pane].view;
  // The pane keeps its font: a page that comes into it without one of its own takes the pane's.
  if (auto* fresh = dynamic_cast<CBasePageView*>(page.get()); fresh && fresh->fontNumber() == 0 && old != kNoWindow)
    if (const auto* before = dynamic_cast<const CBasePageView*>(m_document.findPage(old)))
      fresh->setFontNumber(before->fontNumber());
  CView* view = m_document.addView(std::move(page));
  m_paneList[pane].view = view->handle();
  view->setRepaintRequest(m_repaintRequest);
  view->setClientRect(paneRect(pane));
  if (old != kNoWindow) m_document.removeView(old);
  if (pane == m_activePane) m_document.setActiveView(view);
  view->invalidate();
  return view;
}

// ---------------------------------------------------------------- panes and navigation

std::unique_ptr<CBasePageView> CMainFrame::makePage(const PageRequest& request) {
  // The page factory wins, the blank page is built here, and any other type gets a placeholder
  // only when hasPageView knows it; otherwise nullptr.
  if (m_pageFactory.has(request.pageType)) return m_pageFactory.make(request);
  if (request.pageType == page_type::kBlank) {
    auto blank = std::make_unique<CBlankView>(loop(), pageEnvironment());
    blank->request() = request;
    return blank;
  }
  if (!hasPageView(request.pageType)) return nullptr;
  auto page = std::make_unique<CPlaceholderView>(loop(), request, pageEnvironment(),
                                                 CPlaceholderView::describeInstrument(m_codeTables, request));
  page->setCodeTables(m_codeTables);
  return page;
}

// A drag in progress is dropped and maximising undone first. The tree is laid out before splitting
// so that it splits the current rectangles. The new pane enters the list at the leaf index the
// tree returns, keeping both in step, and becomes active with a blank page.
size_t CMainFrame::splitPane(SplitAxis axis) {
  m_draggedBar.reset();
  if (m_navigation.paneMaximised()) m_navigation.setPaneMaximised(false);
  m_tree.layout(m_pageRect);
  const size_t pane = m_tree.split(m_activePane, axis);
  m_paneList.insert(m_paneList.begin() + static_cast<std::ptrdiff_t>(pane), Pane{});
  m_activePane = pane;
  placeView(pane, std::make_unique<CBlankView>(loop(), pageEnvironment()));
  layoutPanes();
  return pane;
}

// Needs at least two panes; the tree may refuse with a message, which is shown as an error, or
// remove nothing.
bool CMainFrame::deletePane(SplitAxis axis) {
  if (m_paneList.size() < 2) return false;
  m_tree.layout(m_pageRect);
  const PaneTree::Removal removal = m_tree.remove(m_activePane, axis);
  if (!removal.error.empty()) {
    showError(removal.error);
    return false;
  }
  if (removal.count == 0) return false;
  dropPanes(removal.first, removal.count, removal.neighbour);
  return true;
}

// The document's active view is cleared and the handles copied before the list entries are erased,
// so no removed view stays active or unreachable. Example: three panes with first 1, count 2 and
// neighbour 2 leave one pane, and min(2, 0) makes pane 0 active.
void CMainFrame::dropPanes(size_t first, size_t count, size_t nextActive) {
  m_draggedBar.reset();
  m_finder.close();
  m_document.setActiveView(nullptr);
  const auto begin = m_paneList.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  std::vector<WindowHandle> views;
  for (auto it = begin; it != end; ++it) views.push_back(it->view);
  m_paneList.erase(begin, end);
  for (WindowHandle v : views) m_document.removeView(v);
  if (m_paneList.size() == 1) m_navigation.setPaneMaximised(false);
  m_activePane = std::min(nextActive, m_paneList.size() - 1);
  activatePane(m_activePane);
  layoutPanes();
}

// An empty path means no start screen; relative paths are taken from the home.
fs::path CMainFrame::startScreen() const {
  const std::string value = forwardSlashes(m_appProfile.getString("System", kStartScreenKey, ""));
  if (value.empty()) return {};
  const fs::path p(value);
  return p.is_absolute() ? p : m_home / p;
}

bool CMainFrame::refusedWhileMaximised() {
  if (!m_navigation.paneMaximised()) return false;
  showError(kMaximisedScreenError);
  return true;
}

// Every check comes before any teardown, so a missing, foreign or damaged file leaves the current
// panes untouched. Once the file is parsed, every pane and page font goes, the tree is rebuilt
// from the file, and each leaf gets a page.
bool CMainFrame::loadScreen(const fs::path& file) {
  if (refusedWhileMaximised()) return false;
  const std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) {
    diagLog().diag(kDiagError, 2000, 105, "打开屏幕文件失败!");
    return false;
  }
  // Short files and files without the magic are not screen files: they are passed over quietly.
  if (!ScreenLayout::isScreenFile(*bytes)) return false;
  std::string why;
  const std::optional<ScreenLayout> layout = ScreenLayout::parse(*bytes, &why);
  if (!layout) {
    // A damaged (or made-up) file is refused whole: half an arrangement is worse than none.
    diagLog().diag(kDiagError, 2000, 105, "屏幕文件已损坏: " + file.string() + ": " + why);
    showError("屏幕文件已损坏, 未调入:\n" + file.string());
    return false;
  }
  // The new pane list follows the order of these leaves.
  const std::vector<const ScreenLeaf*> leaves = layout->leaves();
  for (FrameComponent* c : m_components) c->onScreenLoaded();
  // The panes go with their pages, histories and carried lists, and the pages' fonts with them.
  m_finder.close();
  m_draggedBar.reset();
  m_document.setActiveView(nullptr);
  for (const Pane& p : m_paneList) m_document.removeView(p.view);
  m_paneList.clear();
  m_navigation.setPaneMaximised(false);
  CSysControl& sys = CSysControl::instance();
  // Page font numbers go with the pages and are given out again below.
  sys.dropPageFonts();
  // Widths follow the window's width and heights its height.
  const double xScale = layout->width > 0 && m_pageRect.width() > 0 ? double(m_pageRect.width()) / layout->width : 1.0;
  const double yScale =
      layout->height > 0 && m_pageRect.height() > 0 ? double(m_pageRect.height()) / layout->height : 1.0;
  m_tree.load(layout->root, xScale, yScale);
  m_tree.layout(m_pageRect);
  m_paneList.resize(leaves.size());
  for (size_t i = 0; i < leaves.size(); ++i) {
    const ScreenLeaf& leaf = *leaves[i];
    m_activePane = i;
    std::unique_ptr<CBasePageView> page = makePage(leaf.request);
    if (page) {
      page->request() = leaf.request;
      uint16_t fontNumber = leaf.fontNumber;
      if (!leaf.font.empty()) {
        // A leaf with a font of its own but font number 0 gets a freshly allocated number, so its
        // font has its own slot.
        if (fontNumber == 0) fontNumber = sys.allocatePageFontNumber();
        sys.setFont(kPageFontBase + fontNumber, ScreenLayout::fontFromRecord(leaf.font));
      }
      page->setFontNumber(fontNumber);
      if (!leaf.multiContract.empty() && page->pageType() == page_type::kMultiContract)
        page->restoreScreenSettings(leaf.multiContract);
    }
    // makePage may give nullptr for a type with no page; the pane then falls back to a blank page,
    // as for a page that failed to start.
    CView* placed = page ? placeView(i, std::move(page)) : nullptr;
    auto* shown = dynamic_cast<CBasePageView*>(placed);
    if (shown) shown->startPage();
    if (!shown || shown->failedToStart()) {
      // A page that cannot start leaves an empty pane rather than a broken one.
      shown = static_cast<CBasePageView*>(placeView(i, std::make_unique<CBlankView>(loop(), pageEnvironment())));
    }
    // Every pane, blank ones included, gets a first posted update.
    postFirstUpdate(*shown);
  }
  // The layout commands compare with this path to skip reloading the screen shown last.
  m_lastScreen = file;
  layoutPanes();
  activatePane(0);
  return true;
}

// Panes without a page view are saved as blank pages. The page area's size is recorded so that
// loadScreen can scale the layout to another window.
bool CMainFrame::saveScreen(const fs::path& file) {
  if (refusedWhileMaximised()) return false;
  m_tree.layout(m_pageRect);
  ScreenLayout layout;
  layout.width = m_pageRect.width();
  layout.height = m_pageRect.height();
  layout.root = m_tree.save([this](size_t pane) {
    ScreenLeaf leaf;
    leaf.request = PageRequest::ofType(page_type::kBlank);
    const CBasePageView* page = paneView(pane);
    if (!page) return leaf;
    leaf.request = page->request();
    leaf.fontNumber = page->fontNumber();
    if (page->hasOwnFont()) leaf.font = ScreenLayout::fontRecord(page->pageFont());
    if (page->pageType() == page_type::kMultiContract) leaf.multiContract = page->screenSettings();
    return leaf;
  });
  if (!writeFileAtomic(file, layout.serialise())) {
    diagLog().diag(kDiagError, 2000, 100, "打开屏幕文件失败!");
    return false;
  }
  return true;
}

// The start-screen choice is stored and the profile saved at once. Layout commands load their file
// unless it is the screen loaded last, and loadScreen itself refuses while maximised. Save and
// load ask for a file only when not maximised.
void CMainFrame::screenCommand(uint32_t command) {
  const std::string current = m_appProfile.getString("System", kStartScreenKey, "");
  FileChooserRequest request;
  request.filter = kScreenFilter;
  if (command == kCmdChooseStartScreen) {
    request.caption = "选择启动屏幕, 原为:" + current;
    if (auto chosen = m_host.chooseOpenFile(request)) {
      m_appProfile.setString("System", kStartScreenKey, *chosen);
      m_appProfile.save();
    }
    return;
  }
  if (command >= kCmdScreenLayoutFirst && command <= kCmdScreenLayoutLast) {
    const size_t index = command - kCmdScreenLayoutFirst;
    if (index >= m_screenLayouts.size() || m_screenLayouts[index] == m_lastScreen) return;
    loadScreen(m_screenLayouts[index]);
    return;
  }
  if (refusedWhileMaximised()) return;
  if (command == kCmdSaveScreen) {
    request.caption = "启动屏幕为:" + current + " 保存为:";
    const auto chosen = m_host.chooseSaveFile(request);
    if (!chosen || chosen->empty()) return;
    fs::path file(*chosen);
    // A name typed without an extension gets .scr, matching the chooser's filter.
    if (!file.has_extension()) file += ".scr";
    saveScreen(file);
  } else if (command == kCmdLoadScreen) {
    request.caption = "读取屏幕文件";
    if (const auto chosen = m_host.chooseOpenFile(request); chosen && !chosen->empty()) loadScreen(*chosen);
  }
}

// Here the tree picks the panes to remove around the given pane, with no axis and no error
// message.
bool CMainFrame::closePane(size_t pane) {
  if (m_paneList.size() < 2 || pane >= m_paneList.size()) return false;
  m_tree.layout(m_pageRect);
  const PaneTree::Removal removal = m_tree.close(pane);
  if (removal.count == 0) return false;
  dropPanes(removal.first, removal.count, removal.neighbour);
  return true;
}

// With one pane or while maximised, only the active pane gets the page area and the others get an
// empty rect, which drawPage skips. Example: three panes maximised with pane 1 active give {} for
// panes 0 and 2.
Rect CMainFrame::paneRect(size_t pane) const {
  const size_t count = m_paneList.size();
  if (count <= 1 || m_navigation.paneMaximised()) return pane == m_activePane || count <= 1 ? m_pageRect : Rect{};
  return m_tree.leafRect(pane);
}

PaneCursor CMainFrame::cursorAt(const Point& p) const {
  // During a drag the dragged bar sets the cursor even when the mouse has left it.
  const std::optional<PaneTree::Bar> bar = m_draggedBar ? m_draggedBar : m_tree.barAt(p);
  if (!bar || m_navigation.paneMaximised() || m_paneList.size() < 2) return PaneCursor::Arrow;
  return bar->vertical() ? PaneCursor::ColumnBar : PaneCursor::RowBar;
}

// Returns true when the frame takes the event, so mouse() passes it to no page. A left press on a
// bar starts a drag; moves and the release move the bar, and the release ends the drag.
bool CMainFrame::paneBarMouse(const MouseEvent& event) {
  if (m_paneList.size() < 2 || m_navigation.paneMaximised()) {
    m_draggedBar.reset();
    return false;
  }
  if (!m_draggedBar) {
    if (event.action != MouseAction::Down || event.button != MouseButton::Left) return false;
    const std::optional<PaneTree::Bar> bar = m_tree.barAt(event.pos);
    if (!bar) return false;
    // The bar is held where it was taken, not by its edge.
    const Rect& before = bar->node->panes[bar->index]->rect;
    // Example: a press at x 403 on a bar whose pane ends at 400 gives offset 3, and moving to 503
    // puts the bar at 500.
    m_dragOffset = bar->vertical() ? event.pos.x - before.right : event.pos.y - before.bottom;
    m_draggedBar = bar;
    return true;
  }
  if (event.action == MouseAction::Move || event.action == MouseAction::Up) {
    const int position = (m_draggedBar->vertical() ? event.pos.x : event.pos.y) - m_dragOffset;
    m_tree.moveBar(*m_draggedBar, position);
    if (event.action == MouseAction::Up) m_draggedBar.reset();
    m_tree.layout(m_pageRect);
    layoutPanes();
  }
  return true;
}

CView* CMainFrame::viewInPane(size_t pane) const {
  // The active pane shows the document's active page, also one made active from outside.
  if (pane == m_activePane && m_document.activeView()) return m_document.activeView();
  return pane < m_paneList.size() ? m_document.findPage(m_paneList[pane].view) : nullptr;
}

void CMainFrame::layoutPanes() {
  m_tree.layout(m_pageRect);
  for (size_t i = 0; i < m_paneList.size(); ++i)
    if (CView* v = viewInPane(i)) v->setClientRect(paneRect(i));
  requestRepaint();
}

// The first pane whose rectangle holds the point is activated; a click in the active pane changes
// nothing.
bool CMainFrame::activatePaneAt(const Point& p) {
  for (size_t i = 0; i < m_paneList.size(); ++i) {
    if (paneRect(i).contains(p)) {
      if (i != m_activePane) activatePane(i);
      return true;
    }
  }
  return false;
}

void CMainFrame::activatePane(size_t pane) {
  if (pane >= m_paneList.size()) return;
  m_activePane = pane;
  m_document.setActiveView(m_document.findPage(m_paneList[pane].view));
  requestRepaint();
}

CBasePageView* CMainFrame::paneView(size_t pane) const { return dynamic_cast<CBasePageView*>(viewInPane(pane)); }

CBasePageView* CMainFrame::replaceView(size_t pane, std::unique_ptr<CBasePageView> view) {
  return static_cast<CBasePageView*>(placeView(pane, std::move(view)));
}

// Posted, so the page handles it as a quote push on a later turn of the loop, after it has been
// placed and laid out.
void CMainFrame::postFirstUpdate(CBasePageView& page) { loop().post(page.handle(), Message(kMsgQuotePushed, 0, 1)); }

void CMainFrame::showError(const std::string& text) {
  m_host.messageBox(text, caption(), MessageBoxButtons::Ok, MessageBoxIcon::Error);
}

// Posted rather than run, so the command runs after the current handler, e.g. after
// chooseFinderRow has closed the finder.
void CMainFrame::runCommand(uint32_t command) { loop().post(handle(), Message(kWmCommand, command)); }

// Written to the main settings file at once, not with the app profile at close.
void CMainFrame::setLinkingSwitch(bool on) {
  m_navigation.setLinkingSwitch(on);
  ProfileFile settings;
  settings.load(m_home / kMainSettingsName);
  settings.setInt(kLinkingSection, kLinkingKey, on ? 1 : 0);
  settings.save();
}

void CMainFrame::togglePaneMaximised() {
  // Un-maximising is still allowed after the panes were reduced to one.
  if (m_paneList.size() < 2 && !m_navigation.paneMaximised()) return;
  m_navigation.setPaneMaximised(!m_navigation.paneMaximised());
  layoutPanes();
}

// The finder's value is decoded against the sizes of both code tables into an instrument, a
// command or an error. An instrument goes either to a board that takes picked instruments or to
// navigation; the finder closes in every case.
void CMainFrame::chooseFinderRow() {
  const auto value = m_finder.chosenValue();
  if (!value) return;
  const size_t securities = m_codeTables ? m_codeTables->securities().size() : 0;
  const size_t futures = m_codeTables ? m_codeTables->futures().size() : 0;
  const CodeListChoice choice = CodeList::decode(*value, securities, futures);
  switch (choice.kind) {
    case CodeListChoice::Kind::Securities:
    case CodeListChoice::Kind::Futures: {
      const bool isFutures = choice.kind == CodeListChoice::Kind::Futures;
      const CodeEntry* e = isFutures ? m_codeTables->futures().entry(choice.index)
                                     : m_codeTables->securities().entry(choice.index);
      if (!e) break;
      const CodeRef ref = CodeRef::of(e->key, static_cast<uint16_t>(choice.index));
      // A list the user edits takes the instrument: Enter on the board inserts what was picked.
      CBasePageView* view = paneView(m_activePane);
      if (auto* board = dynamic_cast<BoardPage*>(view); board && board->insertsPickedInstrument()) {
        m_finder.close();
        m_pickedInstrument = ref;
        // The picked instrument is set only for this simulated Enter, so the board reads it while
        // handling the key and later Enters find none.
        view->onKeyDown(vk::kReturn, 0);
        m_pickedInstrument.reset();
        break;
      }
      m_navigation.select(ref, isFutures ? kSourceFutures : kSourceSecurity);
      if (auto target = m_navigation.targetFromSelection()) m_navigation.Navigate(*target);
      break;
    }
    case CodeListChoice::Kind::Command:
      m_finder.close();
      runCommand(choice.command);
      break;
    case CodeListChoice::Kind::Error:
      // A row the list cannot have made: the user chose something and deserves to know why
      // nothing opens.
      diagLog().write(kCodeListError);
      m_notices.show(kCodeListError);
      break;
  }
  m_finder.close();
  requestRepaint();
}

// Submenus are walked before their parent entry, and a command already seen is skipped, so a
// command listed twice yields the row found first. Component rows, the formulas among them, follow
// the menu rows.
std::vector<CodeListRow> CMainFrame::codeListCommandRows() const {
  std::vector<CodeListRow> rows;
  std::vector<uint32_t> seen;
  const std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
      walk(e.children);
      if (e.separator || std::find(seen.begin(), seen.end(), e.command) != seen.end()) continue;
      if (auto row = CodeList::menuRow(e.command, e.text)) {
        seen.push_back(e.command);
        rows.push_back(std::move(*row));
      }
    }
  };
  walk(m_menus.menus());
  for (const FrameComponent* c : m_components) c->contributeCodeListRows(rows);
  return rows;
}

bool CMainFrame::finderKey(uint32_t key) {
  if (!m_finder.isOpen()) return false;
  // Letters and digits reach the finder as typed text.
  if (isTypedKey(key)) return false;
  // Pass leaves the key to the board, page and frame handlers in keyDown.
  switch (m_finder.key(key, m_codeTables)) {
    case CodeFinder::KeyResult::Handled: requestRepaint(); return true;
    case CodeFinder::KeyResult::Choose: chooseFinderRow(); return true;
    case CodeFinder::KeyResult::Pass: return false;
  }
  return false;
}

// Only a page that is a BoardPage of board type counts. An out-of-range selection takes the key
// with no effect. Enter selects the instrument itself, F1 and F2 select it as a board row, and
// navigation then acts on the key.
bool CMainFrame::boardChoiceKey(uint32_t key) {
  // Enter, F1 and F2 on a quote board choose its selected row for the frame.
  if (key != vk::kReturn && key != vk::kF1 && key != vk::kF1 + 1) return false;
  CBasePageView* view = paneView(m_activePane);
  auto* board = dynamic_cast<BoardPage*>(view);
  if (!board || view->pageType() != page_type::kBoard) return false;
  const std::vector<CodeRef> rows = board->boardRows();
  const int32_t selected = board->selectedRow();
  if (selected < 0 || static_cast<size_t>(selected) >= rows.size()) return true;
  const CodeRef row = rows[static_cast<size_t>(selected)];
  if (key == vk::kReturn) m_navigation.selectInstrument(row);
  else m_navigation.select(row, kSourceBoardRow);
  m_navigation.onKey(key);
  requestRepaint();
  return true;
}

// Components close first, while the panes and the profile still exist; the app profile is saved
// after them.
void CMainFrame::close() {
  if (!m_created || m_closed) return;
  m_closed = true;
  for (FrameComponent* c : m_components) c->onClose();
  loop().killTimer(handle(), kMainTimerId);
  m_notices.closeAll();
  m_appProfile.save();
  m_finder.close();
  m_paneList.clear();
  m_document.clear();
}

void CMainFrame::buildMenus() {
  // The top-level menus are made first; entries are added through fresh lookups because adding a
  // menu may move the others.
  m_menus.menu("系统(&S)");
  m_menus.menu("查看(&V)");
  m_menus.menu("大盘(&M)");
  m_menus.menu("分析(&A)");
  m_menus.menu("窗口(&W)");
  m_menus.menu("帮助(&H)");
  {
    auto& market = m_menus.menu("大盘(&M)").children;
    // The market pages appear in this order, with 上证50指数 right after type 17.
    for (uint16_t type : {20, 17, 18, 16, 19, 21, 22, 23}) {
      market.push_back(MenuEntry::item(std::string(pageTypeInfo(type)->title), kCmdMarketPageBase + type));
      if (type == 17) market.push_back(MenuEntry::item("上证50指数", kCmdShanghai50));
    }
    market.push_back(MenuEntry::separatorEntry());
    for (uint16_t type : {33, 30, 31, 29, 32, 34, 35, 36})
      market.push_back(MenuEntry::item(std::string(pageTypeInfo(type)->title), kCmdMarketPageBase + type));
    market.push_back(MenuEntry::separatorEntry());
    market.push_back(MenuEntry::item("上证深证走势", kCmdMarketPageBase + page_type::kBothMarkets));
    // The big deals of the whole securities market: their page and what counts as big.
    market.push_back(MenuEntry::separatorEntry());
    MenuEntry bigOrders;
    bigOrders.text = "主力大单";
    bigOrders.children.push_back(MenuEntry::item("主力大单成交明细", kCmdBigOrderPage));
    bigOrders.children.push_back(MenuEntry::separatorEntry());
    const char* const types[] = {"50万元/笔", "100万元/笔", "200万元/笔", "300万元/笔", "500万元/笔", "500手/笔"};
    // types holds six texts, one for each command from kCmdBigOrderTypeFirst to
    // kCmdBigOrderTypeLast.
    for (uint32_t t = 0; t <= kCmdBigOrderTypeLast - kCmdBigOrderTypeFirst; ++t)
      bigOrders.children.push_back(MenuEntry::item(types[t], kCmdBigOrderTypeFirst + t, true));
    market.push_back(std::move(bigOrders));
  }
  {
    MenuEntry periods;
    periods.text = "分析周期";
    periods.children.push_back(MenuEntry::item("Tick", kCmdAnalysisPeriodBase, true));
    periods.children.push_back(MenuEntry::item("分时走势", kCmdAnalysisPeriodBase + 1, true));
    // Only the numbers 4 to 15 that periodFromNumber accepts get entries. Each command is the base
    // plus the period number, the number onCommand passes to chooseAnalysisPeriod.
    for (int p = 4; p <= 15; ++p)
      if (auto period = periodFromNumber(p))
        periods.children.push_back(
            MenuEntry::item(std::string(periodMenuText(*period)), kCmdAnalysisPeriodBase + static_cast<uint32_t>(p), true));
    m_menus.menu("分析(&A)").children.push_back(std::move(periods));
  }
  {
    auto& window = m_menus.menu("窗口(&W)").children;
    window.push_back(MenuEntry::item("后退(Esc)", kCmdKeyEsc));
    window.push_back(MenuEntry::separatorEntry());
    window.push_back(MenuEntry::item("联动总开关", kCmdLinkingSwitch, true));
    window.push_back(MenuEntry::item("窗口放大/恢复(F11)", kCmdZoomPane, true));
    window.push_back(MenuEntry::separatorEntry());
    window.push_back(MenuEntry::item("分割列", kCmdSplitColumn));
    window.push_back(MenuEntry::item("分割行", kCmdSplitRow));
    window.push_back(MenuEntry::item("删除列", kCmdDeleteColumn));
    window.push_back(MenuEntry::item("删除行", kCmdDeleteRow));
    window.push_back(MenuEntry::separatorEntry());
    window.push_back(MenuEntry::item("保存当前屏幕", kCmdSaveScreen));
    window.push_back(MenuEntry::item("读取屏幕文件", kCmdLoadScreen));
    window.push_back(MenuEntry::item("选择启动屏幕", kCmdChooseStartScreen));
    if (!m_screenLayouts.empty()) {
      MenuEntry layouts;
      layouts.text = "屏幕布局";
      for (size_t i = 0; i < m_screenLayouts.size(); ++i)
        layouts.children.push_back(MenuEntry::item(m_screenLayouts[i].stem().string(),
                                                   kCmdScreenLayoutFirst + static_cast<uint32_t>(i)));
      window.push_back(std::move(layouts));
    }
  }
  m_menus.menu("查看(&V)").children.push_back(MenuEntry::item("状态栏(&S)", kCmdViewStatusBar, true));
  m_menus.menu("帮助(&H)").children.push_back(MenuEntry::item("关于本终端(&A)...", kCmdAppAbout));
  // Components add their menus after the frame's, so Exit, appended next, stays last even when a
  // component adds to the system menu.
  for (FrameComponent* c : m_components) c->contributeMenus(m_menus);
  // Exit is always the last entry of the system menu.
  auto& system = m_menus.menu("系统(&S)").children;
  if (!system.empty()) system.push_back(MenuEntry::separatorEntry());
  system.push_back(MenuEntry::item("退出(&X)", kCmdAppExit));
}

// The menus are rebuilt from nothing, so components contribute again; the front end is told
// through m_menusChanged.
void CMainFrame::rebuildMenus() {
  m_menus = MenuBarModel();
  buildMenus();
  if (m_menusChanged) m_menusChanged();
}

// The first component with an answer wins.
std::optional<uint32_t> CMainFrame::menuCommandOfBlock(uint32_t block) const {
  for (const FrameComponent* c : m_components)
    if (auto command = c->menuCommandOfBlock(block)) return command;
  return std::nullopt;
}

void CMainFrame::quotePushed() {
  for (FrameComponent* c : m_components) c->onQuotePushed();
}

// The code travels in wparam and reaches onNotify when the loop delivers the message, never within
// this call.
void CMainFrame::postNotify(int code) {
  Message m;
  m.id = kMsgFrameNotify;
  m.wparam = static_cast<uint64_t>(code);
  loop().post(handle(), std::move(m));
}

// After close every message is ignored. Timer, notifications, commands and frame keys are the
// frame's own; any other message is offered to the components until one handles it.
int64_t CMainFrame::onMessage(const Message& message) {
  if (m_closed) return 0;
  if (message.id == kWmTimer && message.wparam == kMainTimerId) {
    onSecondTick();
    return 0;
  }
  if (message.id == kMsgFrameNotify) {
    onNotify(static_cast<int>(message.wparam));
    return 0;
  }
  if (message.id == kWmCommand) {
    // Only the low 16 bits carry the command id.
    onCommand(static_cast<uint32_t>(message.wparam & 0xFFFF));
    return 0;
  }
  if (message.id == kMsgFrameKey) {
    // A page posted the key because it is the frame's to handle: handing it back to the page
    // would only make the page post it again.
    frameKeyDown(static_cast<uint32_t>(message.wparam));
    return 0;
  }
  int64_t result = 0;
  for (FrameComponent* c : m_components)
    if (c->onFrameMessage(message, result)) return result;
  return 0;
}

void CMainFrame::onSecondTick() {
  m_now = loop().clock().unixSeconds();
  const auto t = toChinaTime(m_now);
  char clock[16];
  // The clock shows China time as HH:MM:SS, set before the components get the tick.
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  setStatusText(kPaneClock, clock);
  for (FrameComponent* c : m_components) c->onSecondTick(m_now);
}

void CMainFrame::onNotify(int code) {
  // The first futures data opens the start screen. Without one (or when it cannot be read) the
  // components hear of it and open their default page (the boards: the main contracts).
  if (code == kNotifyFirstFuturesData) {
    const fs::path screen = startScreen();
    if (!screen.empty() && loadScreen(screen)) return;
  }
  for (FrameComponent* c : m_components)
    if (c->onNotify(code)) return;
  // Code 2 (request again) concerns every page; pages that have nothing to re-send ignore it.
}

// Disabled commands are refused first. Analysis period commands go to navigation next, then the
// active page, then the components, then the frame's own switch.
bool CMainFrame::onCommand(uint32_t command) {
  if (!commandState(command).enabled) return false;
  // The analysis period is global: the frame notes it whichever page answers the command; Tick
  // and "分时走势" open those charts of the shown instrument, which no chart page does itself.
  if (command >= kCmdAnalysisPeriodBase && command <= kCmdAnalysisPeriodBase + 15 &&
      m_navigation.chooseAnalysisPeriod(static_cast<int>(command - kCmdAnalysisPeriodBase)))
    return true;
  // The active page first: its commands act on "the current window".
  if (CView* v = activeView(); v && v->onCommand(command)) return true;
  for (FrameComponent* c : m_components)
    if (c->onCommand(command)) return true;
  switch (command) {
    case kCmdAppExit:
      if (m_closeRequest) m_closeRequest();
      return true;
    case kCmdAppAbout:
      m_host.messageBox(std::string("qzterm ") + kVersionText + "\n期货与证券行情交易终端", "关于本终端",
                        MessageBoxButtons::Ok, MessageBoxIcon::Information);
      return true;
    case kCmdViewStatusBar:
      m_statusBarVisible = !m_statusBarVisible;
      if (m_statusBarToggle) m_statusBarToggle(m_statusBarVisible);
      return true;
    case kCmdLinkingSwitch:
      setLinkingSwitch(!m_navigation.linkingSwitch());
      return true;
    case kCmdZoomPane:
      togglePaneMaximised();
      return true;
    case kCmdSplitColumn:
    case kCmdSplitRow:
      splitPane(command == kCmdSplitColumn ? SplitAxis::Columns : SplitAxis::Rows);
      return true;
    case kCmdDeleteColumn:
    case kCmdDeleteRow:
      deletePane(command == kCmdDeleteColumn ? SplitAxis::Columns : SplitAxis::Rows);
      return true;
    case kCmdSaveScreen:
    case kCmdLoadScreen:
    case kCmdChooseStartScreen:
      screenCommand(command);
      return true;
    case kCmdShanghai50:
      m_navigation.openShanghai50();
      return true;
    case kCmdBigOrderPage:
      m_navigation.Navigate(PageRequest::ofType(page_type::kBigOrders));
      return true;
    default:
      if (command > kCmdMarketPageBase && command <= kCmdMarketPageBase + page_type::kBothMarkets &&
          isChartLike(static_cast<uint16_t>(command - kCmdMarketPageBase))) {
        m_navigation.openMarketPage(static_cast<uint16_t>(command - kCmdMarketPageBase));
        return true;
      }
      // Period commands that navigation did not take are still consumed.
      if (command >= kCmdAnalysisPeriodBase && command <= kCmdAnalysisPeriodBase + 15) return true;
      if (command >= kCmdScreenLayoutFirst && command <= kCmdScreenLayoutLast) {
        screenCommand(command);
        return true;
      }
      return false;
  }
}

// True only when something claims the command and commandState enables it. Layout commands count
// only up to the layouts loaded, while onCommand accepts the whole range and ignores those beyond.
bool CMainFrame::commandAvailable(uint32_t command) const {
  bool handled = false;
  if (const CView* v = activeView(); v && v->commandState(command)) handled = true;
  for (const FrameComponent* c : m_components)
    if (!handled && c->commandState(command)) handled = true;
  if (!handled) {
    // The commands onCommand answers itself.
    switch (command) {
      case kCmdAppExit:
      case kCmdAppAbout:
      case kCmdViewStatusBar:
      case kCmdLinkingSwitch:
      case kCmdZoomPane:
      case kCmdSplitColumn:
      case kCmdSplitRow:
      case kCmdDeleteColumn:
      case kCmdDeleteRow:
      case kCmdSaveScreen:
      case kCmdLoadScreen:
      case kCmdChooseStartScreen:
      case kCmdShanghai50:
      case kCmdBigOrderPage: handled = true; break;
      default:
        handled = (command > kCmdMarketPageBase && command <= kCmdMarketPageBase + page_type::kBothMarkets &&
                   isChartLike(static_cast<uint16_t>(command - kCmdMarketPageBase))) ||
                  (command >= kCmdAnalysisPeriodBase && command <= kCmdAnalysisPeriodBase + 15) ||
                  (command >= kCmdScreenLayoutFirst && command < kCmdScreenLayoutFirst + m_screenLayouts.size());
    }
  }
  return handled && commandState(command).enabled;
}

// The active page, then the components, answer first; the frame's defaults come last, with check
// marks for its toggles and the current analysis period.
CommandState CMainFrame::commandState(uint32_t command) const {
  if (const CView* v = activeView())
    if (auto s = v->commandState(command)) return *s;
  for (const FrameComponent* c : m_components)
    if (auto s = c->commandState(command)) return *s;
  CommandState s;
  if (command == kCmdViewStatusBar) s.checked = m_statusBarVisible;
  if (command == kCmdLinkingSwitch) s.checked = m_navigation.linkingSwitch();
  if (command == kCmdZoomPane) s.checked = m_navigation.paneMaximised();
  if (command == kCmdDeleteColumn || command == kCmdDeleteRow) s.enabled = m_paneList.size() > 1;
  // Greyed until a component brings the page (no placeholder for it).
  if (command == kCmdBigOrderPage) s.enabled = m_pageFactory.has(page_type::kBigOrders);
  if (command >= kCmdAnalysisPeriodBase && command <= kCmdAnalysisPeriodBase + 15)
    s.checked = static_cast<int>(command - kCmdAnalysisPeriodBase) == m_navigation.analysisPeriod();
  return s;
}

// An unknown pane id is ignored, and unchanged text is not sent to the host again.
void CMainFrame::setStatusText(int paneId, const std::string& text) {
  for (auto& p : m_panes) {
    if (p.id != paneId) continue;
    if (p.text == text) return;
    p.text = text;
    m_host.setStatusText(paneId, text);
    return;
  }
}

void CMainFrame::setRepaintRequest(std::function<void()> request) {
  m_repaintRequest = std::move(request);
  // Pages already in the document get the new request; placeView hands it to later ones.
  m_document.forEachPage([&](CView& v) { v.setRepaintRequest(m_repaintRequest); });
}

// frameKey posts the key back to the frame, where onMessage sends it to frameKeyDown and not to
// the page again. activate makes the page's pane active, or makes a page that is in no pane the
// document's active view.
PageEnvironment CMainFrame::pageEnvironment() {
  PageEnvironment env;
  env.host = &m_host;
  env.frameKey = [this](uint32_t key) { loop().post(handle(), Message(kMsgFrameKey, key)); };
  env.linkingSwitch = [this] { return m_navigation.linkingSwitch(); };
  env.activate = [this](CBasePageView& page) {
    for (size_t i = 0; i < m_paneList.size(); ++i) {
      if (m_paneList[i].view == page.handle()) {
        activatePane(i);
        return;
      }
    }
    m_document.setActiveView(&page);
  };
  return env;
}

// Without panes the active view takes the whole rect.
void CMainFrame::setPageRect(const Rect& rect) {
  m_pageRect = rect;
  if (m_paneList.empty()) {
    if (CView* v = activeView()) v->setClientRect(rect);
    return;
  }
  layoutPanes();
}

// Bars are filled first, then each pane draws clipped to its rect, and the active pane is framed
// only when several are shown. Hidden panes' empty rects are skipped.
void CMainFrame::drawPage(Canvas& canvas) {
  CanvasStateSaver saver(canvas);
  if (!m_pageRect.isEmpty()) canvas.pushClip(m_pageRect);
  if (m_paneList.empty()) {
    if (CView* v = activeView()) v->onDraw(canvas);
    return;
  }
  const bool framed = m_paneList.size() > 1 && !m_navigation.paneMaximised();
  if (framed)
    for (const Rect& bar : m_tree.barRects()) canvas.fillRect(bar, kPaneBarColour);
  for (size_t i = 0; i < m_paneList.size(); ++i) {
    CView* v = viewInPane(i);
    const Rect r = paneRect(i);
    if (!v || r.isEmpty()) continue;
    CanvasStateSaver paneSaver(canvas);
    canvas.pushClip(r);
    v->onDraw(canvas);
    if (framed && i == m_activePane)
      canvas.frameRect(r, Pen{CSysControl::instance().colour(colour_id::kFirstColumn), 1, PenStyle::Solid});
  }
  // The code finder lies over the active pane.
  m_finder.draw(canvas, paneRect(m_activePane), CSysControl::instance());
}

// Each page's areas are clipped to the pane it shows in, and pages in no pane are skipped. With no
// panes, the active page counts as filling the page area. Any page asking for its whole client
// rect turns the answer into the whole page area.
std::vector<Rect> CMainFrame::takeDirtyAreas() {
  std::vector<Rect> areas;
  bool all = std::exchange(m_dirtyAll, false);
  // Every page is asked, so none keeps old areas for a later paint.
  m_document.forEachPage([&](CView& v) {
    std::vector<Rect> own = v.takeDirtyAreas();
    size_t pane = m_paneList.size();
    for (size_t i = 0; i < m_paneList.size(); ++i)
      if (viewInPane(i) == &v) pane = i;
    if (m_paneList.empty() && &v == activeView()) pane = 0;
    if (pane == m_paneList.size() && !m_paneList.empty()) return;  // not shown
    const Rect shownIn = m_paneList.empty() ? m_pageRect : paneRect(pane);
    for (const Rect& r : own) {
      // A page that asks for all of itself: the pane frame and the finder above it come too.
      if (r == v.clientRect()) all = true;
      if (const Rect inside = r.intersect(shownIn); !inside.isEmpty()) areas.push_back(inside);
    }
  });
  if (all) return m_pageRect.isEmpty() ? std::vector<Rect>{} : std::vector<Rect>{m_pageRect};
  return areas;
}

// The finder's own keys come first. Typed keys are left to charInput while the finder is open.
// Then come the board's Enter, F1 and F2, the active page, and the frame's navigation last.
bool CMainFrame::keyDown(uint32_t key, uint32_t modifiers) {
  if (finderKey(key)) return true;
  if (m_finder.isOpen() && isTypedKey(key)) return false;
  if (boardChoiceKey(key)) return true;
  CView* v = activeView();
  if (v && v->onKeyDown(key, modifiers)) return true;
  return frameKeyDown(key);
}

bool CMainFrame::frameKeyDown(uint32_t key) {
  // vk::kF1 + 10 is F11, the key the zoom menu entry names.
  if (key == vk::kF1 + 10) {
    togglePaneMaximised();
    return true;
  }
  const bool handled = m_navigation.onKey(key);
  if (handled) requestRepaint();
  return handled;
}

// While the finder is open, all text goes to it. Otherwise the page gets the text first, and only
// printable text it refuses opens the finder.
bool CMainFrame::charInput(const std::string& text) {
  if (!m_finder.isOpen()) {
    CView* v = activeView();
    if (v && v->onChar(text)) return true;
    // A blank or a control character alone does not open the finder.
    if (text.empty() || static_cast<unsigned char>(text[0]) <= 0x20) return false;
  }
  m_finder.type(text, m_codeTables);
  requestRepaint();
  return true;
}

void CMainFrame::mouse(const MouseEvent& event) {
  // The bars between panes belong to the frame: a drag moves one.
  if (paneBarMouse(event)) return;
  if (m_finder.isOpen() && event.action != MouseAction::Move) {
    // The popup takes clicks on it: a click picks a match, a double click chooses it. A click
    // elsewhere closes it and goes on to the page.
    if (event.action == MouseAction::Up) return;
    if (event.action == MouseAction::Wheel && m_finder.drawnRect().contains(event.pos)) {
      m_finder.key(event.wheelDelta > 0 ? vk::kUp : vk::kDown, m_codeTables);
      requestRepaint();
      return;
    }
    if (m_finder.click(event.pos)) {
      if (event.action == MouseAction::DoubleClick) chooseFinderRow();
      requestRepaint();
      return;
    }
    m_finder.close();
    requestRepaint();
  }
  // Moves and wheel turns never change the active pane; clicks first activate the pane under the
  // mouse.
  if (event.action != MouseAction::Move && event.action != MouseAction::Wheel) activatePaneAt(event.pos);
  CView* v = activeView();
  if (!v) return;
  v->onMouse(event);
  // A double click on a board row opens the row's instrument, as Enter does.
  if (event.action == MouseAction::DoubleClick && event.button == MouseButton::Left && activeView() == v) {
    auto* board = dynamic_cast<BoardPage*>(v);
    if (board && board->opensRowAt(event.pos)) boardChoiceKey(vk::kReturn);
  }
}

std::optional<bool> CMainFrame::connectionState() const {
  for (const FrameComponent* c : m_components)
    if (auto s = c->connectionState()) return s;
  return std::nullopt;
}

std::string CMainFrame::caption() const {
  std::string title = "qzterm 行情交易终端";
  if (const CView* v = activeView()) title += " - [" + v->title() + "]";
  return title;
}

// Lists frame state for the script command: caption, status panes, component lines, the active
// pane and navigation, and each pane's type, rect and font. The active page's own state and its
// drawing follow, recorded line by line.
std::vector<std::string> CMainFrame::dumpLines() {
  std::vector<std::string> lines;
  lines.push_back("frame caption " + caption());
  for (const auto& p : m_panes) lines.push_back("frame status " + std::to_string(p.id) + " " + p.text);
  for (const FrameComponent* c : m_components) c->dumpState(lines);
  if (!m_paneList.empty()) {
    const CBasePageView* page = paneView(m_activePane);
    lines.push_back("navigation pane " + std::to_string(m_activePane + 1) + "/" + std::to_string(m_paneList.size()) +
                    " type " + std::to_string(page ? page->pageType() : 0) + " history " +
                    std::to_string(m_paneList[m_activePane].record.m_nCntPvInfo) + " period " +
                    std::to_string(m_navigation.analysisPeriod()) + " linking " +
                    (m_navigation.linkingSwitch() ? "on" : "off"));
    if (const auto* board = dynamic_cast<const BoardPage*>(page))
      lines.push_back("board first " + std::to_string(board->firstVisibleRow()) + " selected " +
                      std::to_string(board->selectedRow()));
    if (m_finder.isOpen()) lines.push_back("finder " + m_finder.input());
    lines.push_back("panes " + m_tree.describe());
    for (size_t i = 0; i < m_paneList.size(); ++i) {
      const CBasePageView* shown = paneView(i);
      const Rect r = paneRect(i);
      lines.push_back("pane " + std::to_string(i + 1) + " type " + std::to_string(shown ? shown->pageType() : 0) +
                      " rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
                      " " + std::to_string(r.bottom) + " font " + std::to_string(shown ? shown->fontNumber() : 0) +
                      " page " + (shown ? shown->title() : std::string()));
    }
  }
  if (CView* v = activeView()) {
    lines.push_back("page " + v->title());
    v->dumpState(lines);
    // Without a page rect the recording canvas is 1280 by 800; otherwise it reaches the rect's
    // right and bottom so the whole area fits.
    const Size size = m_pageRect.isEmpty() ? Size{1280, 800} : Size{m_pageRect.right, m_pageRect.bottom};
    RecordingCanvas canvas(size);
    drawPage(canvas);
    const std::string text = canvas.dump();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // Empty lines of the recording are dropped.
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return lines;
}

}  // namespace qz
