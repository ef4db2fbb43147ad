#pragma once
// The technical chart of a futures contract (page type 0x8063): the same chart, with open
// interest in the cursor box and the futures day offset in its day bars.
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CQhTechAnalisysPageView : public CTechAnalisysPageView {
 public:
  using CTechAnalisysPageView::CTechAnalisysPageView;
};

}  // namespace qz
