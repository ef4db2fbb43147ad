#pragma once
// The technical chart of a futures contract (page type 0x8063): the same chart; the series
// brings the futures day offset into its day bars and the cursor box shows open interest.
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CQhTechAnalisysPageView : public CTechAnalisysPageView {
 public:
  using CTechAnalisysPageView::CTechAnalisysPageView;
};

}  // namespace qz
