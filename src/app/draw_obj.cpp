/*
 * Gives every page object its rectangle geometry: serialisation of the rectangle, minimum size and
 * flags, eight resize handles with their points and cursors, hit-testing, and moves and resizes
 * that ask the page to repaint the old and the new area. The page pointer is used only when set,
 * so an object that is not on a page changes without repainting.
 */
#include "app/draw_obj.h"

#include <cstdlib>

#include "app/base_page_view.h"

namespace qz {

// Writes 4×4 bytes of sides, 2×4 of minimum size and 2 of flags, the 26 of kSerialisedSize.
void CDrawObj::serialize(ByteWriter& out) const {
  out.i32(m_rect.left);
  out.i32(m_rect.top);
  out.i32(m_rect.right);
  out.i32(m_rect.bottom);
  out.i32(m_minSize.cx);
  out.i32(m_minSize.cy);
  out.u16(m_flags);
}

bool CDrawObj::deserialize(ByteReader& in) {
  // The length is checked before reading, so a short buffer fails the reader and leaves the object
  // untouched; fields are assigned only after every read has succeeded.
  if (in.remaining() < kSerialisedSize) {
    in.fail();
    return false;
  }
  Rect r;
  r.left = in.i32();
  r.top = in.i32();
  r.right = in.i32();
  r.bottom = in.i32();
  Size s;
  s.cx = in.i32();
  s.cy = in.i32();
  const uint16_t flags = in.u16();
  if (!in.ok()) return false;
  m_rect = r;
  m_minSize = s;
  m_flags = flags;
  return true;
}

Point CDrawObj::handlePoint(int n) const {
  const Rect& r = m_rect;
  // Centres use integer division: left 10 and width 5 put cx at 12.
  const int cx = r.left + r.width() / 2;
  const int cy = r.top + r.height() / 2;
  switch (n) {
    case 1: return {r.left, r.top};
    case 2: return {cx, r.top};
    case 3: return {r.right, r.top};
    case 4: return {r.right, cy};
    case 5: return {r.right, r.bottom};
    case 6: return {cx, r.bottom};
    case 7: return {r.left, r.bottom};
    case 8: return {r.left, cy};
    default: return r.topLeft();
  }
}

HandleCursor CDrawObj::handleCursor(int n) const {
  switch (n) {
    case 1:
    // Opposite handles share a cursor, as they resize along the same diagonal or axis.
    case 5: return HandleCursor::SizeNwse;
    case 2:
    case 6: return HandleCursor::SizeNs;
    case 3:
    case 7: return HandleCursor::SizeNesw;
    case 4:
    case 8: return HandleCursor::SizeWe;
    default: return HandleCursor::Arrow;
  }
}

void CDrawObj::invalidate(const Rect& area) const {
  if (m_page) m_page->invalidateRect(area);
}

void CDrawObj::invalidatePart(const Rect& area) const {
  if (m_page) m_page->invalidateArea(area.intersect(m_rect));
}

void CDrawObj::moveBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const Rect old = m_rect;
  m_rect = m_rect.offset(dx, dy);
  invalidate(old);
  invalidate(m_rect);
}

bool CDrawObj::setRect(const Rect& rect) {
  if (rect == m_rect) return false;
  if (rect.width() < m_minSize.cx || rect.height() < m_minSize.cy) return false;
  const Rect old = m_rect;
  m_rect = rect;
  invalidate(old);
  invalidate(m_rect);
  return true;
}

int CDrawObj::onMouse(const Point& at, CBasePageView& page, uint32_t flags) {
  (void)page;
  // Each kObjMouse* flag has a non-zero low byte, so all of them hit-test the handles; with
  // kHandleReach 3, a point at (12, 3) hits handle 2 at (12, 0).
  if ((flags & 0xFF) != 0) {
    // The last handle wins where two overlap (a very small object), as the handles are drawn in
    // order and the last lies on top.
    int hit = 0;
    for (int n = 1; n <= handleCount(); ++n) {
      const Point p = handlePoint(n);
      if (std::abs(at.x - p.x) <= kHandleReach && std::abs(at.y - p.y) <= kHandleReach) hit = n;
    }
    return hit;
  }
  return m_rect.contains(at) ? 1 : 0;
}

bool CDrawObj::needsDraw(const Rect& clip) const {
  if (m_flags & kFlagNotDrawnByPage) return false;
  return m_rect.intersects(clip);
}

bool CDrawObj::moveHandleTo(int n, const Point& to) {
  Rect r = m_rect;
  switch (n) {
    case 1: r.left = to.x; r.top = to.y; break;
    case 2: r.top = to.y; break;
    case 3: r.right = to.x; r.top = to.y; break;
    case 4: r.right = to.x; break;
    case 5: r.right = to.x; r.bottom = to.y; break;
    case 6: r.bottom = to.y; break;
    case 7: r.left = to.x; r.bottom = to.y; break;
    case 8: r.left = to.x; break;
    default: return false;
  }
  return setRect(r);
}

}  // namespace qz
