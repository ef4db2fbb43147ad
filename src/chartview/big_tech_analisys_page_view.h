#pragma once
// The technical chart of a securities index (page type 611): the security chart without the
// volume pane's per-share figures; indexes have no day of their own to follow beyond their points.
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CBigTechAnalisysPageView : public CTechAnalisysPageView {
 public:
  using CTechAnalisysPageView::CTechAnalisysPageView;
};

}  // namespace qz
