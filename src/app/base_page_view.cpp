/*
 * Base behaviour of a page view: it owns a list of draw objects and hands painting, keys,
 * characters, mouse events, server answers and push updates to them in list order. Each object
 * points back to the page while it is in the list; that pointer is cleared on removal and when the
 * page is destroyed. Fonts and colours come from a CSysControl, either the one in the page
 * environment or the global instance. The page font is kept under a number allocated on the first
 * change. Invalidated areas collect in m_invalid until takeInvalidRect takes them.
 */
#include "app/base_page_view.h"

#include <algorithm>
#include <cstring>

#include "app/app_constants.h"
#include "platform/host_services.h"
#include "platform/virtual_keys.h"
#include "quote/transport/transport_event.h"

namespace qz {

CBasePageView::CBasePageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment)
    : CView(loop),
      m_request(request),
      m_env(std::move(environment)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {}

CBasePageView::~CBasePageView() {
  // Each object's back pointer is cleared first, so none points at the page being destroyed.
  for (auto& o : m_objects) o->m_page = nullptr;
}

CSysControl& CBasePageView::sysControl() const {
  // The environment's CSysControl is used when present; otherwise the global instance is.
  return m_env.sysControl ? *m_env.sysControl : CSysControl::instance();
}

void CBasePageView::retarget(const CodeRef& instrument) {
  // Only the target key and index change, the index narrowed to int16_t; the other request fields,
  // such as flags, keep their values.
  std::memcpy(m_request.target, &instrument.key, sizeof instrument.key);
  m_request.codeIndex = static_cast<int16_t>(instrument.index);
  invalidateRect(clientRect());
}

// ---------------------------------------------------------------- objects

CDrawObj* CBasePageView::addObject(std::unique_ptr<CDrawObj> object) {
  // A null object is refused. Otherwise the page takes ownership and returns a pointer that stays
  // valid while the object is in the list.
  if (!object) return nullptr;
  object->m_page = this;
  m_objects.push_back(std::move(object));
  return m_objects.back().get();
}

std::unique_ptr<CDrawObj> CBasePageView::removeObject(const CDrawObj* object) {
  auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const auto& o) { return o.get() == object; });
  // An object not in the list returns null and changes nothing. A found object is handed back with
  // its back pointer cleared, and its area is repainted.
  if (it == m_objects.end()) return nullptr;
  std::unique_ptr<CDrawObj> out = std::move(*it);
  m_objects.erase(it);
  out->m_page = nullptr;
  invalidateRect(out->rect());
  return out;
}

// ---------------------------------------------------------------- fonts

bool CBasePageView::hasOwnFont() const { return m_fontNumber != 0 && sysControl().hasPageFont(m_fontNumber); }

FontSpec CBasePageView::pageFont() const { return sysControl().pageFont(m_fontNumber); }

void CBasePageView::setPageFont(const FontSpec& font) {
  CSysControl& sys = sysControl();
  // Number 0 means the page has no font of its own. The first change allocates a number and later
  // changes reuse it.
  if (m_fontNumber == 0) m_fontNumber = sys.allocatePageFontNumber();
  sys.setFont(kPageFontBase + m_fontNumber, font);
  layoutObjects();
  invalidateRect(clientRect());
}

bool CBasePageView::stepPageFont(int delta) {
  FontSpec font = pageFont();
  const int pixels = font.pixelHeight();
  // Growing stops once the height exceeds the maximum, and shrinking stops at the minimum. Each
  // step moves one pixel and is stored as a negative height, so 12 pixels growing becomes height
  // -13.
  if (delta > 0 && pixels > kPageFontMaxPixels) return false;
  if (delta < 0 && pixels <= kPageFontMinPixels) return false;
  font.height = -(pixels + (delta > 0 ? 1 : -1));
  setPageFont(font);
  return true;
}

// ---------------------------------------------------------------- painting

uint32_t CBasePageView::backgroundColourId(uint16_t pageType) {
  // Types with all three 0x70 bits set use the board background, as does the ranking page: 0x75
  // does, 0x50 does not.
  return ((pageType & 0x70) == 0x70 || pageType == kPageTypeRanking) ? colour_id::kBoardBackground
                                                                       : colour_id::kBackground;
}

Colour CBasePageView::backgroundColour() const { return sysControl().colour(backgroundColourId(pageType())); }

void CBasePageView::invalidateRect(const Rect& area) {
  // Areas are united, so several invalidations before a paint become one bounding rectangle.
  m_invalid = m_invalid.unite(area);
  invalidate();
}

Rect CBasePageView::takeInvalidRect() {
  const Rect r = m_invalid;
  m_invalid = Rect{};
  return r;
}

void CBasePageView::onDraw(Canvas& canvas) {
  CanvasStateSaver saver(canvas);
  const Rect clip = canvas.clipBox();
  // The background and page font are set first, and drawPage and the objects then draw over them.
  canvas.fillRect(clip, backgroundColour());
  canvas.setFont(pageFont());
  drawPage(canvas, clip);
  for (size_t i = 0; i < m_objects.size(); ++i) {
    CDrawObj& o = *m_objects[i];
    // Objects that do not need drawing within the clip are skipped.
    if (!o.needsDraw(clip)) continue;
    // Each object starts from the page's state, so one cannot leave its font or clip to the next.
    CanvasStateSaver objectSaver(canvas);
    o.draw(canvas, clip);
  }
}

// ---------------------------------------------------------------- input

bool CBasePageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  (void)modifiers;
  // Modifiers are ignored. The first object in list order that returns non-zero consumes the key.
  for (size_t i = 0; i < m_objects.size(); ++i)
    if (m_objects[i]->onKey(key, *this) != 0) return true;
  return false;
}

bool CBasePageView::onChar(const std::string& text) {
  for (size_t i = 0; i < m_objects.size(); ++i)
    if (m_objects[i]->onChar(text, *this) != 0) return true;
  return false;
}

void CBasePageView::onMouse(const MouseEvent& event) {
  uint32_t flags = 0;
  // Moves, left presses and left double-clicks go to onMouse with a flag. Any other button or
  // action goes to onMouseInput with the whole event.
  if (event.action == MouseAction::Move) flags = kObjMouseMove;
  else if (event.button == MouseButton::Left && event.action == MouseAction::Down) flags = kObjMouseDown;
  else if (event.button == MouseButton::Left && event.action == MouseAction::DoubleClick) flags = kObjMouseDoubleClick;
  // The first object that takes the event ends the search, as the objects lie in list order.
  for (size_t i = 0; i < m_objects.size(); ++i) {
    CDrawObj& o = *m_objects[i];
    const int taken = flags != 0 ? o.onMouse(event.pos, *this, flags) : o.onMouseInput(event, *this);
    if (taken != 0) return;
  }
}

void CBasePageView::onFocus() {
  // Focus tells the environment this page is active, when it supplies a callback.
  if (m_env.activate) m_env.activate(*this);
}

bool CBasePageView::sendKeyToPage(uint32_t key) {
  // As a key typed on the page: what the page does not take is the frame's (Page Up on a chart
  // walks the instruments the chart carries from its board).
  if (!onKeyDown(key, 0) && m_env.frameKey) m_env.frameKey(key);
  // The page is repainted whether or not anyone took the key, and the command always counts as
  // handled.
  invalidate();
  return true;
}

// ---------------------------------------------------------------- commands

bool CBasePageView::onCommand(uint32_t command) {
  switch (command) {
    case kCmdKeyEsc:
      // Escape goes straight to the frame without passing through the objects.
      if (m_env.frameKey) m_env.frameKey(vk::kEscape);
      return true;
    case kCmdKeyPageUp: return sendKeyToPage(vk::kPrior);
    case kCmdKeyPageDown: return sendKeyToPage(vk::kNext);
    case kCmdKeyHome: return sendKeyToPage(vk::kHome);
    case kCmdKeyEnd: return sendKeyToPage(vk::kEnd);
    // F5, F8 and F10 are sent as offsets from F1.
    case kCmdKeyF5: return sendKeyToPage(vk::kF1 + 4);
    case kCmdKeyF8: return sendKeyToPage(vk::kF1 + 7);
    case kCmdKeyF10: return sendKeyToPage(vk::kF1 + 9);
    case kCmdLinking:
      // Following the linking is a page's own choice only while the global switch is on.
      if (m_env.linkingSwitch && m_env.linkingSwitch()) m_request.flags ^= kRequestNoLinking;
      return true;
    case kCmdPageFont: {
      // Without a host no font dialog is shown, and a cancelled dialog leaves the font unchanged.
      if (!m_env.host) return true;
      if (auto chosen = m_env.host->chooseFont(pageFont())) setPageFont(*chosen);
      return true;
    }
    case kCmdPageFontLarger:
      // A step refused at the size limits is ignored, but the command still counts as handled.
      stepPageFont(+1);
      return true;
    case kCmdPageFontSmaller:
      stepPageFont(-1);
      return true;
    default:
      return false;
  }
}

std::optional<CommandState> CBasePageView::commandState(uint32_t command) const {
  if (command == kCmdLinking) {
    const bool switchOn = m_env.linkingSwitch && m_env.linkingSwitch();
    // The item is checked only while the global switch is on and the page has not opted out of
    // linking.
    return CommandState{true, switchOn && (m_request.flags & kRequestNoLinking) == 0};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- messages

void CBasePageView::routeAnswer(const TransportEvent& event) {
  // By index: an answer handler may add objects (a chart adding a pane); they get later answers.
  for (size_t i = 0; i < m_objects.size(); ++i) m_objects[i]->onAnswer(event, *this);
}

void CBasePageView::routePushUpdate(int64_t lParam) {
  for (size_t i = 0; i < m_objects.size(); ++i) {
    CDrawObj& o = *m_objects[i];
    // On an update with lParam 1, objects that ask to skip the first update are passed over; every
    // other update reaches all objects.
    if (lParam == 1 && o.skipsFirstUpdate()) continue;
    o.onPushUpdate(*this);
  }
}

int64_t CBasePageView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    // A message with this id but no TransportEvent payload is still consumed and returns 0.
    if (const auto* event = message.payloadAs<TransportEvent>()) routeAnswer(*event);
    return 0;
  }
  if (message.id == kMsgQuotePushed) {
    routePushUpdate(message.lparam);
    return 0;
  }
  return CView::onMessage(message);
}

}  // namespace qz
