#pragma once
// Which view class a page type opens: the components that own page views (boards, charts, ...)
// register a maker for each of their page types when the frame loads; the navigation asks here
// and opens a placeholder page for the types nobody has registered.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/base_page_view.h"
#include "app/page_request.h"

namespace qz {

class PageFactory {
 public:
  // Builds the view of `request` (its page type already normalised); null when it cannot.
  using Maker = std::function<std::unique_ptr<CBasePageView>(const PageRequest& request)>;

  // A later registration of the same type replaces the earlier one.
  void add(uint16_t pageType, Maker maker) { m_makers[pageType] = std::move(maker); }
  bool has(uint16_t pageType) const { return m_makers.count(pageType) != 0; }
  std::unique_ptr<CBasePageView> make(const PageRequest& request) const {
    auto it = m_makers.find(request.pageType);
    if (it == m_makers.end()) return nullptr;
    return it->second(request);
  }

 private:
  std::map<uint16_t, Maker> m_makers;
};

}  // namespace qz
