#pragma once
// The small history minute chart ("历史小分时图"): a window over the technical chart showing one
// past day minute by minute — price and average lines over the previous close, volume bars
// below, the day and the instrument in its title. The chart asks for the day with 0x0F00 and
// draws what the answer holds; Esc or a click on its close box closes it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/draw_obj.h"
#include "chartview/history_minute_series.h"

namespace qz {

class CSysControl;

class CHistoryMinuteChart : public CDrawObj {
 public:
  // Size the chart takes when its owner has no better idea.
  static constexpr Size kDefaultSize{420, 300};

  // `instrument7` is the key the request carries; `name` the instrument's name for the title;
  // prices are shown divided by `divisor` with `decimals` places.
  CHistoryMinuteChart(const Rect& rect, const CSysControl& sys, std::string instrument7, std::string name,
                      int32_t day, int64_t divisor, int decimals);

  std::string_view runtimeClass() const override { return "CHistoryMinuteChart"; }

  // The 0x0F00 request for the day with `serial`; the chart then waits for that serial.
  std::string request(uint16_t serial);
  // Takes an answer packet; false (nothing changed) when it is not the awaited one or malformed.
  bool takeAnswer(std::string_view packet);
  bool hasData() const { return m_series.has_value(); }
  const std::optional<HistoryMinuteSeries>& series() const { return m_series; }
  int32_t day() const { return m_day; }

  // Called when the user closes the chart (Esc, the close box); the owner removes it.
  void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

  // A complete packet routed by the page: taken when it is the awaited 0x0F00 answer.
  void onAnswer(const TransportEvent& event, CBasePageView& page) override;
  void draw(Canvas& canvas, const Rect& clip) override;
  int onKey(uint32_t key, CBasePageView& page) override;
  int onMouse(const Point& at, CBasePageView& page, uint32_t flags) override;

  // The title line: "2024/03/15 600000 浦发银行 历史分时".
  std::string title() const;
  // The close box in the title strip.
  Rect closeBox() const;
  // The price and volume areas for the current rectangle.
  Rect priceArea() const;
  Rect volumeArea() const;

 private:
  std::string priceText(int64_t value) const;
  void close();

  const CSysControl& m_sys;
  std::string m_instrument;
  std::string m_name;
  int32_t m_day;
  int64_t m_divisor;
  int m_decimals;
  std::optional<uint16_t> m_awaited;
  std::optional<HistoryMinuteSeries> m_series;
  std::function<void()> m_onClose;
};

}  // namespace qz
