#pragma once
// The simulated market's random numbers: a splitmix64 generator seeded explicitly, with the few
// draws the market needs written out here, so the same seed gives the same market with any
// standard library (the distributions of <random> may differ between implementations).
#include <cstdint>

namespace qz {

class SimRandom {
 public:
  explicit SimRandom(uint64_t seed) : m_state(seed) {}

  uint64_t next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // 0 .. n-1 (0 when n is 0), by multiplying instead of a modulo so small ranges stay even.
  uint32_t below(uint32_t n) {
    return static_cast<uint32_t>(((next() >> 32) * static_cast<uint64_t>(n)) >> 32);
  }
  // lo .. hi inclusive.
  int64_t between(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int64_t>(next() % span);
  }
  // [0, 1)
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  bool chance(double p) { return unit() < p; }
  // Roughly normal with mean 0 and deviation 1 (sum of four uniforms), bounded to about ±3.5.
  double gauss() { return (unit() + unit() + unit() + unit() - 2.0) * 1.7320508075688772; }

  // A generator for one purpose derived from this seed, so adding draws in one part of the
  // market does not shift every number drawn after it elsewhere.
  static SimRandom derived(uint64_t seed, uint64_t purpose) {
    SimRandom r(seed ^ (purpose * 0xD1B54A32D192ED03ull));
    r.next();
    return r;
  }

 private:
  uint64_t m_state;
};

}  // namespace qz
