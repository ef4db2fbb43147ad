#pragma once
// The two-index page "上证深证走势" (page type 47): the day of the two exchanges' main indexes at
// once, the Shanghai one (slot 0) in the upper half and the Shenzhen one (slot 1) in the lower,
// each as an index line above its volume bars. One 0x0D00 request asks for both days (only when
// both indexes are in the securities table); each answer fills its half, and the quote pushes
// extend each half minute by minute, filling the minutes a push skipped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/base_page_view.h"
#include "market/code_records.h"
#include "views/index_minute_series.h"
#include "views/special_page_services.h"

namespace qz {

class IndexLinePane;
class VolumeBarPane;

class CBigMainIndexPageView : public CBasePageView {
 public:
  struct Half {
    std::optional<CodeRef> index;
    CodeEntry entry{};               // a copy of the index's entry
    IndexMinuteSeries series;
    uint16_t lastGeneration = 0;     // 0: nothing seen yet
    int32_t high = 0, low = 0;       // the day's, from the last push
    IndexLinePane* line = nullptr;
    VolumeBarPane* volume = nullptr;
  };

  CBigMainIndexPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                        SpecialPageServices services);

  std::string title() const override { return "上证深证走势"; }
  const Half& half(int slot) const { return m_halves[slot == 0 ? 0 : 1]; }
  uint16_t serial() const { return m_serial; }

  // Asks for both days; false when an index is missing (nothing is asked, the halves stay empty).
  bool RequestData();
  // A complete answer; false when it is not the page's (type, serial, slot).
  bool OnQuoteEvent(const std::string& packet);
  // After a push packet: each half whose index traded takes the minute.
  void OnPushDone();

  void startPage() override { RequestData(); }
  int64_t onMessage(const Message& message) override;

 protected:
  void layoutObjects() override;

 private:
  void feedPanes(int slot);

  SpecialPageServices m_services;
  std::array<Half, 2> m_halves;
  uint16_t m_serial = 0;
  uint32_t m_qzMessage;
};

}  // namespace qz
