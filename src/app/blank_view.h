#pragma once
// The empty page (page type 2) the main frame opens with, before the start screen has anything to
// show: the page background and nothing else.
#include "app/base_page_view.h"

namespace qz {

class CBlankView : public CBasePageView {
 public:
  explicit CBlankView(MessageLoop& loop, PageEnvironment environment = {})
      : CBasePageView(loop, PageRequest::ofType(kPageTypeBlank), std::move(environment)) {}
  std::string title() const override { return "空白页"; }
};

}  // namespace qz
