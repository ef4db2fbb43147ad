#pragma once
// The nine rankings of one securities category at once (page type 272 with parameter 330): a
// 3 x 3 layout of panels of six rows, each filled by its own answer to one 0x080A request. A
// panel shows the ranked instruments' names and, from the quote store, their last price and
// change; an answer for a ranking bit no panel shows is ignored.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "views/special_page_services.h"

namespace qz {

class CSpecialReportPageView11 : public CBasePageView {
 public:
  static constexpr int kPanels = 9;
  static constexpr int kRowsPerPanel = 6;
  struct Panel {
    uint32_t bit = 0;
    const char* title = "";
    std::vector<CodeRef> rows;
  };

  CSpecialReportPageView11(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                           SpecialPageServices services);

  std::string title() const override;
  uint8_t category() const { return m_category; }
  const std::array<Panel, kPanels>& panels() const { return m_panels; }
  uint16_t serial() const { return m_serial; }

  bool RequestData();
  // A complete answer; false when it is not the page's (type, serial, a bit no panel shows).
  bool OnQuoteEvent(const std::string& packet);

  void startPage() override { RequestData(); }
  void onMouse(const MouseEvent& event) override;
  int64_t onMessage(const Message& message) override;

 protected:
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  Rect panelRect(int panel) const;
  int lineHeight() const { return pageFont().pixelHeight() + 6; }

  SpecialPageServices m_services;
  uint8_t m_category = 0x11;
  uint16_t m_serial = 0;
  std::array<Panel, kPanels> m_panels;
  uint32_t m_qzMessage;
  std::array<uint16_t, kPanels> m_generations{};
};

}  // namespace qz
