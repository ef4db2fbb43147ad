#pragma once
// The empty page the main frame opens with, before the start screen has anything to show.
#include "app/view.h"

namespace qz {

class CBlankView : public CView {
 public:
  explicit CBlankView(MessageLoop& loop, Colour background = rgb(0, 0, 0)) : CView(loop), m_background(background) {}
  std::string title() const override { return "空白页"; }
  void onDraw(Canvas& canvas) override { canvas.fillRect(clientRect(), m_background); }

 private:
  Colour m_background;
};

}  // namespace qz
