#pragma once
// The minute chart's grid: one slot per trading minute of each shown day, laid out by the
// instrument's trading-hours template, so that the horizontal axis is trading time and minutes
// without trades keep their place (as placeholders at the previous close). Built again from the
// one-minute bars after every answer and every quote (a few thousand slots at most).
//
// Day patterns: slot i of a day with base B lies at B + (first minute + i) minutes until the first
// break, after break k at B + (break start + i + break length - last index before it - 1)
// minutes, and the last slot at the closing minute. Night patterns ('N') put the night part of
// the previous trading evening first, then the day part.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chart/trading_times.h"
#include "quote/kline_packets.h"

namespace qz {

struct CodeKey;

// The template of an instrument's minute chart: securities the first one; futures a night
// assignment of their variety (market byte and the letters of the exchange id, or the first
// three code characters of the key), else the market-wide list ('S' one market byte, 'C' a
// range, 'P' ends it). nullopt: none, a plain one-minute chart.
std::optional<JyTimeTemplate> minuteTemplateFor(const TradingTimes& times, const CodeKey& key,
                                                std::string_view exchangeId);

class MinuteGrid {
 public:
  static constexpr int kMaxDays = 5;

  struct Instrument {
    int32_t previousClose = 0;      // placeholders before the first bar
    int32_t previousInterest = 0;   // futures with open interest: extra of the first placeholder
    bool openInterest = false;      // extra is the open interest (replaced, not added)
    int32_t dayOffset = 0;          // futures: the market's day offset (night sessions)
  };

  void setTemplate(std::optional<JyTimeTemplate> t) { m_template = t; }
  const std::optional<JyTimeTemplate>& templ() const { return m_template; }
  bool hasTemplate() const { return m_template.has_value(); }
  bool night() const { return m_template && m_template->kind == 'N'; }
  void setInstrument(const Instrument& instrument) { m_instrument = instrument; }
  const Instrument& instrument() const { return m_instrument; }
  // 1..5; a night pattern shows one day.
  void setDays(int days);
  int days() const { return m_days; }
  int pointsPerDay() const { return m_template ? m_template->pointsPerDay : 0; }

  // The base of the trading day a time belongs to (midnight plus the template's base offset; a
  // night pattern counts an evening to the next trading day).
  int64_t dayBaseOf(int64_t t) const;
  // The time of slot i of the day with base `dayBase`.
  int64_t slotTime(int64_t dayBase, int i) const;
  // The slot of time t in the day with base `dayBase`; -1 when it has none (a night pattern's
  // time before the evening). `atEdge` marks slots reached from a break, the close or the gap
  // between night and day.
  int slotIndex(int64_t dayBase, int64_t t, bool* atEdge = nullptr) const;

  // Lays the one-minute bars (oldest first) out on the grid. `latest` is the quote time (a value
  // more than 600 s after `now` is not taken). False when nothing could be gridded (no template,
  // no bars and no valid latest time); the slots are then the bars themselves.
  bool grid(const std::vector<KLineBar>& bars, int64_t latest, int64_t now);

  // The series the chart draws: the bars before the window, then the filled slots.
  const std::vector<KLineBar>& series() const { return m_slots; }
  int firstSlot() const { return m_firstSlot; }
  int shownDays() const { return m_shownDays; }
  int windowSlots() const { return m_shownDays * pointsPerDay(); }
  // The base of the newest shown day.
  int64_t currentDayBase() const { return m_dayBase; }
  // Whether the bars reached back to the start of the window (else older bars are wanted).
  bool reachesBack() const { return m_reachesBack; }

 private:
  KLineBar placeholder(int64_t time) const;
  // Puts a bar of the day with base `dayBase` into the day that starts at slot `dayStart`.
  void place(const KLineBar& bar, int64_t dayBase, size_t dayStart, int& filled);
  void fillTo(size_t dayStart, int& filled, int to, int64_t dayBase);

  std::optional<JyTimeTemplate> m_template;
  Instrument m_instrument;
  int m_days = 1;
  std::vector<KLineBar> m_slots;
  int m_firstSlot = 0;
  int m_shownDays = 0;
  int64_t m_dayBase = 0;
  bool m_reachesBack = true;
};

}  // namespace qz
