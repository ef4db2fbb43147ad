#pragma once
// The technical chart of a securities index (page type 611). It behaves as the security chart;
// it is its own class so that the navigation can tell an index chart from a stock chart.
#include "chartview/tech_analisys_page_view.h"

namespace qz {

class CBigTechAnalisysPageView : public CTechAnalisysPageView {
 public:
  using CTechAnalisysPageView::CTechAnalisysPageView;
};

}  // namespace qz
