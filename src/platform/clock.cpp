/*
 * Reads the real clocks: steady_clock for the monotonic milliseconds timers use, and system_clock
 * for wall seconds since 1970.
 */
#include "platform/clock.h"

#include <chrono>

namespace qz {

int64_t SystemClock::monotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::unixSeconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qz
