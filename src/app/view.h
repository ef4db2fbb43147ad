#pragma once
// A page of the document: something the main frame shows in a pane, draws through a Canvas and
// feeds with keys and mouse input. The page base of the quote and chart pages builds on it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_model.h"
#include "platform/canvas.h"
#include "platform/geometry.h"
#include "platform/message_loop.h"

namespace qz {

enum class MouseAction { Down, Up, DoubleClick, Move, Wheel };
enum class MouseButton { None, Left, Right, Middle };

struct MouseEvent {
  MouseAction action = MouseAction::Move;
  MouseButton button = MouseButton::None;
  Point pos{0, 0};
  uint32_t modifiers = 0;  // KeyModifier flags
  int wheelDelta = 0;      // multiples of 120 per notch, positive away from the user
};

class CView : public Window {
 public:
  explicit CView(MessageLoop& loop) : Window(loop) {}

  // Pages are what the document walks when it looks for the requester of an answer; other views
  // (none yet) would say no.
  virtual bool isPageView() const { return true; }
  virtual std::string title() const = 0;
  // The 16-bit page id that travels in the view id of the page's requests (0 = none).
  virtual uint16_t pageId() const { return 0; }

  virtual void onDraw(Canvas& canvas) = 0;
  // Lines of the page's own state for the script's dump (after its "page" line).
  virtual void dumpState(std::vector<std::string>& lines) { (void)lines; }
  virtual bool onKeyDown(uint32_t key, uint32_t modifiers) {
    (void)key;
    (void)modifiers;
    return false;
  }
  // Typed text (UTF-8), after the key went through onKeyDown unhandled.
  virtual bool onChar(const std::string& text) {
    (void)text;
    return false;
  }
  virtual void onMouse(const MouseEvent& event) { (void)event; }
  // Menu commands reach the active page before the frame's components (pages own the commands
  // that act on "the current window").
  virtual bool onCommand(uint32_t command) {
    (void)command;
    return false;
  }
  virtual std::optional<CommandState> commandState(uint32_t command) const {
    (void)command;
    return std::nullopt;
  }
  // The page got the keyboard focus.
  virtual void onFocus() {}

  int64_t onMessage(const Message& message) override {
    (void)message;
    return 0;
  }

  void setClientRect(const Rect& rect) {
    if (rect == m_client) return;
    m_client = rect;
    onSize();
    invalidate();
  }
  const Rect& clientRect() const { return m_client; }

  void setRepaintRequest(std::function<void()> request) { m_repaint = std::move(request); }
  // The whole page needs painting.
  void invalidate() {
    m_dirtyAll = true;
    if (m_repaint) m_repaint();
  }
  // Only `area` needs painting (the page draws it again through a clip over what it drew before).
  void invalidateArea(const Rect& area) {
    if (area.isEmpty()) return;
    // Overlapping areas merge; a few separate ones stay apart (a chart's title rows and the strip
    // of its last bar would otherwise merge into the whole chart).
    Rect merged = area;
    std::erase_if(m_dirty, [&](const Rect& r) {
      if (!r.intersects(merged)) return false;
      merged = merged.unite(r);
      return true;
    });
    m_dirty.push_back(merged);
    if (m_dirty.size() > kMaxDirtyAreas) {
      Rect all;
      for (const Rect& r : m_dirty) all = all.unite(r);
      m_dirty = {all};
    }
    if (m_repaint) m_repaint();
  }
  // What needs painting since the last take: the client rectangle after invalidate(), else the
  // areas asked for; empty when nothing changed.
  std::vector<Rect> takeDirtyAreas() {
    std::vector<Rect> out;
    if (m_dirtyAll) {
      if (!m_client.isEmpty()) out.push_back(m_client);
    } else {
      for (const Rect& r : m_dirty)
        if (const Rect inside = r.intersect(m_client); !inside.isEmpty()) out.push_back(inside);
    }
    m_dirtyAll = false;
    m_dirty.clear();
    return out;
  }

 protected:
  virtual void onSize() {}

 private:
  static constexpr size_t kMaxDirtyAreas = 16;

  Rect m_client{0, 0, 0, 0};
  std::vector<Rect> m_dirty;
  bool m_dirtyAll = false;
  std::function<void()> m_repaint;
};

}  // namespace qz
