/*
 * A closable panel that shows one instrument's minute prices, average and volumes for one past
 * day. request() records the serial it sends, and takeAnswer accepts only an answer carrying that
 * serial and the chart's day, builds the series and repaints. draw lays out a title strip with a
 * close box, a price area over the upper 70% and a volume area below, with prices scaled evenly
 * around the previous close. Escape or a press on the close box runs the close callback.
 */
#include "chartview/history_minute_chart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/sys_control.h"
#include "platform/china_time.h"
#include "platform/virtual_keys.h"
#include "quote/minute_packets.h"
#include "quote/transport/transport_event.h"

namespace qz {

namespace {

// Palette ids of the minute charts (InitColor.cfg).
constexpr uint32_t kBorder = 2;
constexpr uint32_t kGrid = 3;
constexpr uint32_t kTitleText = 4;
constexpr uint32_t kPriceLine = 14;
constexpr uint32_t kAverageLine = 15;
constexpr uint32_t kVolumeBars = 19;

// Heights and widths in pixels: the title strip, the price-axis column on the left, the time strip
// at the bottom and the gap between areas.
constexpr int kTitleHeight = 20;
constexpr int kAxisWidth = 60;
constexpr int kTimeStrip = 18;
constexpr int kMargin = 4;

}  // namespace

// A divisor of zero or below becomes 1 so priceText never divides by zero; decimals are held to
// 0..6.
CHistoryMinuteChart::CHistoryMinuteChart(const Rect& rect, const CSysControl& sys, std::string instrument7,
                                         std::string name, int32_t day, int64_t divisor, int decimals)
    : CDrawObj(rect, Size{200, 120}),
      m_sys(sys),
      m_instrument(std::move(instrument7)),
      m_name(std::move(name)),
      m_day(day),
      m_divisor(divisor > 0 ? divisor : 1),
      m_decimals(std::clamp(decimals, 0, 6)) {
  // The instrument is padded or cut to exactly 7 bytes, as the request takes it whole and title()
  // reads fixed positions from it.
  m_instrument.resize(7, '\0');
}

std::string CHistoryMinuteChart::request(uint16_t serial) {
  // Only the latest serial is remembered, so an answer to an earlier request is refused.
  m_awaited = serial;
  return buildHistoryMinutesRequest(serial, m_instrument, m_day);
}

bool CHistoryMinuteChart::takeAnswer(std::string_view packet) {
  const auto answer = parseHistoryMinutesAnswer(packet);
  // An unparsable answer, no pending request, another serial or another day leaves the series as
  // it was.
  if (!answer || !m_awaited || answer->serial != *m_awaited || answer->day != m_day) return false;
  m_series = HistoryMinuteSeries::fromAnswer(*answer);
  // Clearing the serial makes a repeated answer fail the check above.
  m_awaited.reset();
  invalidate(rect());
  return true;
}

void CHistoryMinuteChart::onAnswer(const TransportEvent& event, CBasePageView& page) {
  (void)page;
  // Only a complete data packet is parsed; other events are ignored.
  if (event.kind != kEventData || event.completion != kCompletionWhole || !event.packet) return;
  takeAnswer(*event.packet);
}

std::string CHistoryMinuteChart::title() const {
  char date[16];
  // m_day holds year*10000 + month*100 + day as decimal digits.
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", m_day / 10000 % 10000, m_day / 100 % 100, m_day % 100);
  std::string code;
  // The code is shown only when the first byte is below 0x30; it is then the bytes from position
  // 1, at most 6, up to the first NUL.
  if (static_cast<uint8_t>(m_instrument[0]) < 0x30) code = std::string(m_instrument.data() + 1, ::strnlen(m_instrument.data() + 1, 6));
  std::string t = date;
  if (!code.empty()) t += " " + code;
  if (!m_name.empty()) t += " " + m_name;
  return t + " 历史分时";
}

// The close box sits at the right end of the title strip, inset 2 pixels from its top and bottom.
Rect CHistoryMinuteChart::closeBox() const {
  const Rect& r = rect();
  return Rect{r.right - kTitleHeight, r.top + 2, r.right - 4, r.top + kTitleHeight - 2};
}

Rect CHistoryMinuteChart::priceArea() const {
  const Rect& r = rect();
  const int top = r.top + kTitleHeight;
  const int bottom = r.bottom - kTimeStrip;
  // The split falls at 70% of the space between title and time strip: top 20, bottom 282 gives 20
  // + 1834/10 = 203.
  const int split = top + (bottom - top) * 7 / 10;
  return Rect{r.left + kAxisWidth, top + kMargin, r.right - kMargin, split};
}

Rect CHistoryMinuteChart::volumeArea() const {
  const Rect p = priceArea();
  return Rect{p.left, p.bottom + kMargin, p.right, rect().bottom - kTimeStrip};
}

std::string CHistoryMinuteChart::priceText(int64_t value) const {
  char buf[48];
  // Example: value 12345, divisor 100, 2 decimals gives "123.45".
  std::snprintf(buf, sizeof buf, "%.*f", m_decimals, static_cast<double>(value) / static_cast<double>(m_divisor));
  return buf;
}

void CHistoryMinuteChart::draw(Canvas& canvas, const Rect& clip) {
  (void)clip;
  const Rect& r = rect();
  if (r.isEmpty()) return;
  // Every return below this point restores the canvas, including the early one without a series.
  canvas.save();
  canvas.pushClip(r);
  canvas.fillRect(r, m_sys.colour(colour_id::kBackground));
  canvas.frameRect(r, Pen{m_sys.colour(kBorder)});
  FontSpec font = m_sys.pageFont(0);
  font.height = 12;
  canvas.setFont(font);
  canvas.setBackgroundMode(BackgroundMode::Transparent);

  // Title strip with the close box.
  canvas.setTextColour(m_sys.colour(kTitleText));
  canvas.drawText(Rect{r.left + 6, r.top, r.right - kTitleHeight, r.top + kTitleHeight}, title(),
                  TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine | TextFlags::EndEllipsis);
  const Rect box = closeBox();
  canvas.frameRect(box, Pen{m_sys.colour(kBorder)});
  canvas.line({box.left + 3, box.top + 3}, {box.right - 3, box.bottom - 3}, Pen{m_sys.colour(kTitleText)});
  canvas.line({box.right - 4, box.top + 3}, {box.left + 2, box.bottom - 3}, Pen{m_sys.colour(kTitleText)});
  canvas.line({r.left, r.top + kTitleHeight - 1}, {r.right, r.top + kTitleHeight - 1}, Pen{m_sys.colour(kBorder)});

  const Rect price = priceArea();
  const Rect volume = volumeArea();
  const Pen gridPen{m_sys.colour(kGrid), 1, PenStyle::Dot};
  canvas.frameRect(Rect{price.left - 1, price.top - 1, price.right + 1, volume.bottom + 1}, Pen{m_sys.colour(kBorder)});
  canvas.line({price.left, price.bottom + kMargin / 2}, {price.right, price.bottom + kMargin / 2}, Pen{m_sys.colour(kBorder)});

  // Before an answer arrives only the frame and title are painted.
  if (!m_series || price.height() <= 0 || price.width() <= 0) {
    canvas.restore();
    return;
  }
  const HistoryMinuteSeries& s = *m_series;
  // The price axis is centred on the previous close, as minute charts are read against it.
  const int64_t base = s.previousClose;
  // The axis reaches as far above and below the previous close as the farther of the high and low:
  // base 1000, high 1030, low 980 gives 970..1030.
  int64_t reach = std::max(std::llabs(static_cast<long long>(s.highest() - base)),
                           std::llabs(static_cast<long long>(s.lowest() - base)));
  // A flat day would make top equal bottom and yOf divide by zero, so the reach becomes 1% of the
  // close, at least 1.
  if (reach == 0) reach = std::max<int64_t>(1, std::llabs(static_cast<long long>(base)) / 100);
  const int64_t top = base + reach;
  const int64_t bottom = base - reach;
  auto yOf = [&](int64_t v) {
    // bottom maps to price.bottom-1 and top to price.top; the arithmetic stays in int64 until the
    // final pixel.
    return price.bottom - 1 - static_cast<int>((v - bottom) * (price.height() - 1) / (top - bottom));
  };
  const size_t n = std::max<size_t>(s.points.size(), 1);
  // Each minute sits in the centre of its 1/n slot: width 200 and n 4 give x left+25 up to
  // left+175. n is at least 1 so the division is never by zero.
  auto xOf = [&](size_t i) { return price.left + static_cast<int>((2 * i + 1) * static_cast<size_t>(price.width()) / (2 * n)); };

  // Previous close line and the axis texts: highest in the rising colour, lowest falling.
  const int baseY = yOf(base);
  canvas.line({price.left, baseY}, {price.right, baseY}, gridPen);
  const int textRight = price.left - 3;
  const int half = canvas.fontMetrics().height / 2;
  auto axisText = [&](int y, int64_t value, uint32_t colourId) {
    canvas.setTextColour(m_sys.colour(colourId));
    canvas.drawText(Rect{r.left + 2, y - half, textRight, y + half + 1}, priceText(value),
                    TextFlags::Right | TextFlags::VCentre | TextFlags::SingleLine);
  };
  // The top and bottom texts are set half a font height inside the plot so they are not clipped.
  axisText(price.top + half, top, colour_id::kRising);
  axisText(baseY, base, colour_id::kLevel);
  axisText(price.bottom - half - 1, bottom, colour_id::kFalling);
  // The reach of the axis as a change against the previous close, inside the plot's right edge.
  if (base != 0) {
    char pct[32];
    // Example: reach 30 on a close of 1000 gives "3.00%", drawn as +3.00% at the top and -3.00% at
    // the bottom.
    std::snprintf(pct, sizeof pct, "%.2f%%", static_cast<double>(reach) * 100.0 / static_cast<double>(std::llabs(base)));
    const Rect inside{price.left, price.top, price.right - 2, price.bottom};
    canvas.setTextColour(m_sys.colour(colour_id::kRising));
    canvas.drawText(inside, std::string("+") + pct, TextFlags::Right | TextFlags::Top | TextFlags::SingleLine);
    canvas.setTextColour(m_sys.colour(colour_id::kFalling));
    canvas.drawText(inside, std::string("-") + pct, TextFlags::Right | TextFlags::Bottom | TextFlags::SingleLine);
  }

  if (!s.points.empty()) {
    std::vector<Point> prices;
    std::vector<Point> averages;
    prices.reserve(s.points.size());
    averages.reserve(s.points.size());
    for (size_t i = 0; i < s.points.size(); ++i) {
      prices.push_back({xOf(i), yOf(s.points[i].price)});
      averages.push_back({xOf(i), yOf(s.points[i].average)});
    }
    // The average line is drawn first so the price line lies over it.
    canvas.polyline(averages, Pen{m_sys.colour(kAverageLine)});
    canvas.polyline(prices, Pen{m_sys.colour(kPriceLine)});

    const int64_t most = s.largestVolume();
    if (most > 0 && volume.height() > 0) {
      const Pen volumePen{m_sys.colour(kVolumeBars)};
      for (size_t i = 0; i < s.points.size(); ++i) {
        if (s.points[i].volume <= 0) continue;
        // Bars scale against the day's largest volume, and any positive volume gets at least 1
        // pixel.
        const int h = static_cast<int>(s.points[i].volume * (volume.height() - 1) / most);
        canvas.line({xOf(i), volume.bottom - 1}, {xOf(i), volume.bottom - 1 - std::max(h, 1)}, volumePen);
      }
      canvas.setTextColour(m_sys.colour(kVolumeBars));
      canvas.drawText(Rect{r.left + 2, volume.top, textRight, volume.top + 2 * half + 1}, std::to_string(most),
                      TextFlags::Right | TextFlags::Top | TextFlags::SingleLine);
    }

    // Times of the first, middle and last minute under the chart.
    canvas.setTextColour(m_sys.colour(colour_id::kLevel));
    const Rect strip{price.left, volume.bottom + 1, price.right, r.bottom - 1};
    // With a single minute all three marks name the same time.
    const size_t marks[3] = {0, s.points.size() / 2, s.points.size() - 1};
    const TextFlags aligns[3] = {TextFlags::Left, TextFlags::HCentre, TextFlags::Right};
    for (int k = 0; k < 3; ++k) {
      const ChinaDateTime t = toChinaTime(s.points[marks[k]].time);
      char hm[8];
      std::snprintf(hm, sizeof hm, "%02d:%02d", t.hour, t.minute);
      canvas.drawText(strip, hm, aligns[k] | TextFlags::VCentre | TextFlags::SingleLine);
    }
  }
  canvas.restore();
}

void CHistoryMinuteChart::close() {
  // The owner may delete this object from inside the call, so the call runs on a copy.
  const std::function<void()> onClose = m_onClose;
  if (onClose) onClose();
}

int CHistoryMinuteChart::onKey(uint32_t key, CBasePageView& page) {
  (void)page;
  // Only Escape is taken; 1 tells the caller the key was used.
  if (key != vk::kEscape) return 0;
  close();
  return 1;
}

int CHistoryMinuteChart::onMouse(const Point& at, CBasePageView& page, uint32_t flags) {
  (void)page;
  // Any press inside the panel is taken, even off the close box, so it does not pass to what lies
  // beneath; only a plain down event closes.
  if (!rect().contains(at)) return 0;
  if (flags == kObjMouseDown && closeBox().contains(at)) close();
  return 1;
}

}  // namespace qz
