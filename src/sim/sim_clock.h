#pragma once
// The simulated market's clock. It is a Clock itself: timers keep the real monotonic reading,
// while unixSeconds() is the simulated wall time that quotes, bars and trading days follow.
//
// Modes (all times China time, UTC+8):
//   live         the real time.
//   replay       START plus the real time elapsed since the clock was made.
//   always-open  back-to-back trading days so a demo moves at any hour. The first day is the
//                China date of the real time at start, moved back to Friday when that is a
//                Saturday or Sunday; each day is its 09:30-11:30 and 13:00-15:00 continuous
//                sessions (4 hours) played one after the other, and at 15:00 the clock moves on
//                to 09:30 of the next weekday. It starts at 09:30:00 and never goes backwards.
//                Holidays are not known here, only weekends.
// Elapsed time is taken from the real clock's monotonic reading, so a wall-clock step on the
// machine moves the live mode only.
#include <cstdint>

#include "platform/china_time.h"
#include "platform/clock.h"
#include "sim/sim_options.h"

namespace qz {

class SimClock final : public Clock {
 public:
  // The length of one always-open trading day in real seconds.
  static constexpr int64_t kAlwaysOpenDaySeconds = 4 * 3600;

  // `real` must outlive the SimClock.
  SimClock(const Clock& real, const SimClockSetting& setting);

  int64_t monotonicMs() const override;
  int64_t unixSeconds() const override;

  SimClockMode mode() const { return m_setting.mode; }
  ChinaDateTime chinaNow() const { return toChinaTime(unixSeconds()); }

 private:
  int64_t elapsedSeconds() const;

  const Clock& m_real;
  SimClockSetting m_setting;
  int64_t m_startMonotonicMs;
  int64_t m_firstDay = 0;  // always-open: days since 1970 of the first simulated trading day
};

}  // namespace qz
