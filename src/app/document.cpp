/*
 * Owns the views through unique pointers and tracks one active view. addView makes the first view
 * added the active one, and removeView falls back to the front view when the active one is
 * removed.
 */
#include "app/document.h"

#include <algorithm>

namespace qz {

CView* CDocument::addView(std::unique_ptr<CView> view) {
  CView* raw = view.get();
  m_views.push_back(std::move(view));
  if (!m_active) m_active = raw;
  return raw;
}

bool CDocument::removeView(WindowHandle handle) {
  auto it = std::find_if(m_views.begin(), m_views.end(), [&](const auto& v) { return v->handle() == handle; });
  if (it == m_views.end()) return false;
  if (m_active == it->get()) m_active = nullptr;
  m_views.erase(it);
  if (!m_active && !m_views.empty()) m_active = m_views.front().get();
  return true;
}

void CDocument::clear() {
  m_active = nullptr;
  m_views.clear();
}

CView* CDocument::findPage(WindowHandle handle) const {
  if (handle == kNoWindow) return nullptr;
  for (const auto& v : m_views)
    if (v->isPageView() && v->handle() == handle) return v.get();
  return nullptr;
}

// Walks a snapshot of page handles and looks each one up again before visiting it, so a page
// closed during the walk is skipped rather than reached through a pointer to a destroyed view.
void CDocument::forEachPage(const std::function<void(CView&)>& visit) const {
  // Copy the handles first: a visit may close a page.
  std::vector<WindowHandle> handles;
  for (const auto& v : m_views)
    if (v->isPageView()) handles.push_back(v->handle());
  for (WindowHandle h : handles)
    if (CView* v = findPage(h)) visit(*v);
}

}  // namespace qz
