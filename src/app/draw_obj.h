#pragma once
// The base of everything a page shows: quote tables, quote panels, charts and chart panes. An
// object has a rectangle on its page, a minimum size, 16-bit flags and eight resize handles; the
// page routes painting, input, forwarded answers and push notifications to it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/canvas.h"
#include "platform/geometry.h"
#include "app/view.h"

namespace qz {

class CBasePageView;
struct TransportEvent;

// Cursors of the resize handles.
enum class HandleCursor : uint8_t { Arrow, SizeNwse, SizeNs, SizeNesw, SizeWe };

// Flags the page passes to an object's mouse event.
inline constexpr uint32_t kObjMouseMove = 0x01;
inline constexpr uint32_t kObjMouseDown = 0x21;
inline constexpr uint32_t kObjMouseDoubleClick = 0x81;

class CDrawObj {
 public:
  // Flag bit: the object is left out of the page's needs-drawing test (its owner draws it, as a
  // chart draws its panes), so the page's paint loop passes it by.
  static constexpr uint16_t kFlagNotDrawnByPage = 8;
  static constexpr int kHandleCount = 8;
  // Half the side of the square around a handle's point that catches the mouse.
  static constexpr int kHandleReach = 3;
  // Bytes of the serialised form: rectangle, minimum size, flags.
  static constexpr size_t kSerialisedSize = 16 + 8 + 2;

  explicit CDrawObj(const Rect& rect = {}, const Size& minSize = {}, uint16_t flags = 0)
      : m_rect(rect), m_minSize(minSize), m_flags(flags) {}
  virtual ~CDrawObj() = default;
  CDrawObj(const CDrawObj&) = delete;
  CDrawObj& operator=(const CDrawObj&) = delete;

  // The run-time class name, for diagnostics and serialised layouts.
  virtual std::string_view runtimeClass() const { return "CDrawObj"; }

  // Rectangle, minimum size and flags, in that order (little-endian 32-bit sides and sizes).
  virtual void serialize(ByteWriter& out) const;
  // Reads what serialize wrote; false (nothing changed) when the bytes do not hold it.
  virtual bool deserialize(ByteReader& in);

  virtual int handleCount() const { return kHandleCount; }
  // Handle n: 1 top-left, 2 top-centre, 3 top-right, 4 right-middle, 5 bottom-right,
  // 6 bottom-centre, 7 bottom-left, 8 left-middle.
  virtual Point handlePoint(int n) const;
  virtual HandleCursor handleCursor(int n) const;

  // A forwarded answer for the page.
  virtual void onAnswer(const TransportEvent& event, CBasePageView& page) {
    (void)event;
    (void)page;
  }
  // A push packet was processed (message 1152).
  virtual void onPushUpdate(CBasePageView& page) { (void)page; }
  // Hands the object its data; the base has none.
  virtual void setData() {}
  virtual void draw(Canvas& canvas, const Rect& clip) {
    (void)canvas;
    (void)clip;
  }
  virtual void moveBy(int dx, int dy);
  // Refused (false) when unchanged or smaller than the minimum size; otherwise the old and the new
  // area are invalidated on the page.
  virtual bool setRect(const Rect& rect);
  // x, y and the page's flags (kObjMouse*); the number of the item that took the event, 0 for
  // none. The base answers the handle under the point when the flags' low byte is set, otherwise
  // 1 inside its rectangle.
  virtual int onMouse(const Point& at, CBasePageView& page, uint32_t flags);
  // Input the numbered mouse flags do not cover (button release, right button, wheel); 0 when
  // not taken.
  virtual int onMouseInput(const MouseEvent& event, CBasePageView& page) {
    (void)event;
    (void)page;
    return 0;
  }
  // Whether the page's paint loop draws the object for this clip rectangle.
  virtual bool needsDraw(const Rect& clip) const;
  // Moves handle n to `to`, resizing through setRect.
  virtual bool moveHandleTo(int n, const Point& to);
  // A key for the object; 0 when not taken.
  virtual int onKey(uint32_t key, CBasePageView& page) {
    (void)key;
    (void)page;
    return 0;
  }
  // Typed text (UTF-8); 0 when not taken.
  virtual int onChar(const std::string& text, CBasePageView& page) {
    (void)text;
    (void)page;
    return 0;
  }

  const Rect& rect() const { return m_rect; }
  const Size& minSize() const { return m_minSize; }
  void setMinSize(const Size& size) { m_minSize = size; }
  uint16_t flags() const { return m_flags; }
  void setFlags(uint16_t flags) { m_flags = flags; }
  // Objects that leave the first update after the page was created (message 1152, lParam 1) to
  // their own data request.
  bool skipsFirstUpdate() const { return m_skipsFirstUpdate; }
  void setSkipsFirstUpdate(bool skip) { m_skipsFirstUpdate = skip; }

  CBasePageView* page() const { return m_page; }

 protected:
  // Asks the page to repaint `area`.
  void invalidate(const Rect& area) const;
  // Only `area` changed, and the object draws it through a clip over what it drew before: the
  // front end may repaint just that part instead of the page.
  void invalidatePart(const Rect& area) const;

 private:
  friend class CBasePageView;

  Rect m_rect;
  Size m_minSize;
  uint16_t m_flags = 0;
  bool m_skipsFirstUpdate = false;
  CBasePageView* m_page = nullptr;  // set while the object is on a page
};

}  // namespace qz
