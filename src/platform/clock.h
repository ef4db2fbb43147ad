#pragma once
// The terminal's clocks. Everything that waits or times out asks a Clock, so tests drive time
// with a ManualClock and step timers deterministically.
#include <atomic>
#include <cstdint>

namespace qz {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds for timers; never goes backwards.
  virtual int64_t monotonicMs() const = 0;
  // Wall time as seconds since 1970 (UTC); the session's "now" and every stored time.
  virtual int64_t unixSeconds() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t monotonicMs() const override;
  int64_t unixSeconds() const override;
};

// A clock that moves only when told: both readings advance together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t unixSeconds = 1765584000 /* 2025-12-13 08:00 China */)
      : m_monotonicMs(0), m_unixMs(unixSeconds * 1000) {}
  int64_t monotonicMs() const override { return m_monotonicMs.load(); }
  int64_t unixSeconds() const override { return m_unixMs.load() / 1000; }
  void advanceMs(int64_t ms) {
    m_monotonicMs += ms;
    m_unixMs += ms;
  }
  void setUnixSeconds(int64_t s) { m_unixMs = s * 1000; }

 private:
  std::atomic<int64_t> m_monotonicMs;
  std::atomic<int64_t> m_unixMs;
};

}  // namespace qz
