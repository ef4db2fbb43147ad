#pragma once
// The document owns the pages. Walks over it visit every page (a view that is not a page is
// skipped, not the end of the walk).
#include <functional>
#include <memory>
#include <vector>

#include "app/view.h"

namespace qz {

class CDocument {
 public:
  CDocument() = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  CView* addView(std::unique_ptr<CView> view);
  // Removes and destroys a view; its handle dies with it, so late answers for it are dropped.
  bool removeView(WindowHandle handle);
  void clear();

  CView* findPage(WindowHandle handle) const;
  void forEachPage(const std::function<void(CView&)>& visit) const;
  size_t viewCount() const { return m_views.size(); }
  CView* viewAt(size_t i) const { return i < m_views.size() ? m_views[i].get() : nullptr; }

  CView* activeView() const { return m_active; }
  void setActiveView(CView* view) { m_active = view; }

 private:
  std::vector<std::unique_ptr<CView>> m_views;
  CView* m_active = nullptr;
};

}  // namespace qz
