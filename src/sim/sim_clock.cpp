/*
 * Turns the real clock into simulated wall time by mode. The constructor records the start reading
 * and, for always-open, the first weekday; unixSeconds derives each reading from the monotonic
 * time elapsed since then.
 */
#include "sim/sim_clock.h"

namespace qz {

namespace {

// 0 = Sunday .. 6 = Saturday, for days since 1970 (a Thursday).
int weekdayOfDay(int64_t day) { return static_cast<int>(((day % 7) + 7 + 4) % 7); }

// The weekday `count` weekdays after the weekday `day`.
int64_t addWeekdays(int64_t day, int64_t count) {
  // Every five weekdays make a whole week; the rest are stepped day by day, skipping weekends, so
  // Friday plus 1 lands on Monday. day must be a weekday.
  day += count / 5 * 7;
  for (int64_t left = count % 5; left > 0;) {
    ++day;
    const int weekday = weekdayOfDay(day);
    if (weekday != 0 && weekday != 6) --left;
  }
  return day;
}

constexpr int64_t kMorningOpen = 9 * 3600 + 30 * 60;
constexpr int64_t kAfternoonOpen = 13 * 3600;
constexpr int64_t kMorningLength = 2 * 3600;

}  // namespace

SimClock::SimClock(const Clock& real, const SimClockSetting& setting)
    : m_real(real), m_setting(setting), m_startMonotonicMs(real.monotonicMs()) {
  if (m_setting.mode == SimClockMode::AlwaysOpen) {
    const int64_t chinaSeconds = real.unixSeconds() + kChinaUtcOffsetSeconds;
    // Floor division, so times before 1970 still get the right day.
    int64_t day = chinaSeconds / 86400 - (chinaSeconds % 86400 < 0 ? 1 : 0);
    const int weekday = weekdayOfDay(day);
    if (weekday == 6) day -= 1;
    if (weekday == 0) day -= 2;
    m_firstDay = day;
  }
}

int64_t SimClock::monotonicMs() const { return m_real.monotonicMs(); }

int64_t SimClock::elapsedSeconds() const {
  const int64_t ms = m_real.monotonicMs() - m_startMonotonicMs;
  return ms > 0 ? ms / 1000 : 0;
}

int64_t SimClock::unixSeconds() const {
  switch (m_setting.mode) {
    case SimClockMode::Live:
      return m_real.unixSeconds();
    case SimClockMode::Replay:
      return m_setting.replayStart + elapsedSeconds();
    case SimClockMode::AlwaysOpen: {
      const int64_t elapsed = elapsedSeconds();
      const int64_t day = addWeekdays(m_firstDay, elapsed / kAlwaysOpenDaySeconds);
      const int64_t offset = elapsed % kAlwaysOpenDaySeconds;
      // E.g. 9000 s into a day is past the 7200-s morning, giving 13:00 plus 1800 s, which is
      // 13:30.
      const int64_t timeOfDay =
          offset < kMorningLength ? kMorningOpen + offset : kAfternoonOpen + (offset - kMorningLength);
      // Subtracts the China offset to return UTC seconds.
      return day * 86400 + timeOfDay - kChinaUtcOffsetSeconds;
    }
  }
  // Reached only for a mode value outside the enumerators.
  return m_real.unixSeconds();
}

}  // namespace qz
