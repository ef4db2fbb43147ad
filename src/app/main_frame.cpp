#include "app/main_frame.h"

#include <cstdio>

#include "app/app_constants.h"
#include "app/blank_view.h"
#include "platform/china_time.h"
#include "platform/recording_canvas.h"

namespace qz {

namespace fs = std::filesystem;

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
}

CMainFrame::~CMainFrame() { close(); }

void CMainFrame::addComponent(FrameComponent* component) { m_components.push_back(component); }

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

bool CMainFrame::create() {
  if (m_created) return true;
  m_now = loop().clock().unixSeconds();
  m_appProfile.load(m_home / kAppProfileName);
  m_dataDir = dataRoot("DataDir", "Data");
  m_futuresDataDir = dataRoot("QhDataDir", "QhData");
  std::error_code ec;
  fs::create_directories(m_dataDir, ec);
  fs::create_directories(m_futuresDataDir, ec);

  for (FrameComponent* c : m_components) c->onLoad(*this);
  buildMenus();

  auto page = std::make_unique<CBlankView>(loop(), pageEnvironment());
  CView* view = m_document.addView(std::move(page));
  m_document.setActiveView(view);
  view->setRepaintRequest(m_repaintRequest);
  view->setClientRect(m_pageRect);

  loop().setTimer(handle(), kMainTimerId, kMainTimerPeriodMs);
  m_created = true;
  onSecondTick();
  postNotify(kNotifyStartupFinished);
  return true;
}

CView* CMainFrame::openPage(std::unique_ptr<CView> page) {
  CView* old = m_document.activeView();
  CView* view = m_document.addView(std::move(page));
  m_document.setActiveView(view);
  view->setRepaintRequest(m_repaintRequest);
  view->setClientRect(m_pageRect);
  if (old) m_document.removeView(old->handle());
  view->invalidate();
  return view;
}

void CMainFrame::close() {
  if (!m_created || m_closed) return;
  m_closed = true;
  for (FrameComponent* c : m_components) c->onClose();
  loop().killTimer(handle(), kMainTimerId);
  m_notices.closeAll();
  m_appProfile.save();
  m_document.clear();
}

void CMainFrame::buildMenus() {
  // The top-level menus are made first; entries are added through fresh lookups because adding a
  // menu may move the others.
  m_menus.menu("系统(&S)");
  m_menus.menu("查看(&V)");
  m_menus.menu("帮助(&H)");
  m_menus.menu("查看(&V)").children.push_back(MenuEntry::item("状态栏(&S)", kCmdViewStatusBar, true));
  m_menus.menu("帮助(&H)").children.push_back(MenuEntry::item("关于本终端(&A)...", kCmdAppAbout));
  for (FrameComponent* c : m_components) c->contributeMenus(m_menus);
  // Exit is always the last entry of the system menu.
  auto& system = m_menus.menu("系统(&S)").children;
  if (!system.empty()) system.push_back(MenuEntry::separatorEntry());
  system.push_back(MenuEntry::item("退出(&X)", kCmdAppExit));
}

void CMainFrame::postNotify(int code) {
  Message m;
  m.id = kMsgFrameNotify;
  m.wparam = static_cast<uint64_t>(code);
  loop().post(handle(), std::move(m));
}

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
    onCommand(static_cast<uint32_t>(message.wparam & 0xFFFF));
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
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  setStatusText(kPaneClock, clock);
  for (FrameComponent* c : m_components) c->onSecondTick(m_now);
}

void CMainFrame::onNotify(int code) {
  for (FrameComponent* c : m_components)
    if (c->onNotify(code)) return;
  // Code 2 (request again) concerns every page; pages that have nothing to re-send ignore it.
}

bool CMainFrame::onCommand(uint32_t command) {
  if (!commandState(command).enabled) return false;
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
    default:
      return false;
  }
}

CommandState CMainFrame::commandState(uint32_t command) const {
  if (const CView* v = activeView())
    if (auto s = v->commandState(command)) return *s;
  for (const FrameComponent* c : m_components)
    if (auto s = c->commandState(command)) return *s;
  CommandState s;
  if (command == kCmdViewStatusBar) s.checked = m_statusBarVisible;
  return s;
}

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
  m_document.forEachPage([&](CView& v) { v.setRepaintRequest(m_repaintRequest); });
}

PageEnvironment CMainFrame::pageEnvironment() {
  PageEnvironment env;
  env.host = &m_host;
  env.frameKey = [this](uint32_t key) { keyDown(key, 0); };
  env.activate = [this](CBasePageView& page) { m_document.setActiveView(&page); };
  return env;
}

void CMainFrame::setPageRect(const Rect& rect) {
  m_pageRect = rect;
  if (CView* v = activeView()) v->setClientRect(rect);
}

void CMainFrame::drawPage(Canvas& canvas) {
  if (CView* v = activeView()) {
    CanvasStateSaver saver(canvas);
    if (!m_pageRect.isEmpty()) canvas.pushClip(m_pageRect);
    v->onDraw(canvas);
  }
}

bool CMainFrame::keyDown(uint32_t key, uint32_t modifiers) {
  CView* v = activeView();
  return v && v->onKeyDown(key, modifiers);
}

bool CMainFrame::charInput(const std::string& text) {
  CView* v = activeView();
  return v && v->onChar(text);
}

void CMainFrame::mouse(const MouseEvent& event) {
  if (CView* v = activeView()) v->onMouse(event);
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

std::vector<std::string> CMainFrame::dumpLines() {
  std::vector<std::string> lines;
  lines.push_back("frame caption " + caption());
  for (const auto& p : m_panes) lines.push_back("frame status " + std::to_string(p.id) + " " + p.text);
  for (const FrameComponent* c : m_components) c->dumpState(lines);
  if (CView* v = activeView()) {
    lines.push_back("page " + v->title());
    const Size size = m_pageRect.isEmpty() ? Size{1280, 800} : Size{m_pageRect.right, m_pageRect.bottom};
    RecordingCanvas canvas(size);
    drawPage(canvas);
    const std::string text = canvas.dump();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return lines;
}

}  // namespace qz
