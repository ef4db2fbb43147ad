/*
 * Turns raw quote integers into display text led by a direction marker, and computes change ratios
 * in hundredths of a percent, rounding halves away from zero.
 */
#include "market/number_text.h"

#include <cstdio>
#include <cstdlib>

namespace qz {

std::string numberText(int64_t value, int64_t comparison, int64_t divisor, int decimals) {
  if (value == 0 || divisor <= 0) return kNoValueText;
  const char marker = value > comparison ? '+' : value < comparison ? '-' : ' ';
  // Negating in unsigned arithmetic keeps the most negative value from overflowing.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buf[64];
  if (decimals > 0) {
    std::snprintf(buf, sizeof buf, "%c%.*f", marker, decimals, static_cast<double>(magnitude) / static_cast<double>(divisor));
  } else if (decimals == 0) {
    std::snprintf(buf, sizeof buf, "%c%llu", marker, static_cast<unsigned long long>(magnitude / static_cast<uint64_t>(divisor)));
  } else {
    // The padding width is capped at 20 digits: decimals -3 with quotient 7 gives "007" after the
    // marker.
    const int width = decimals < -20 ? 20 : -decimals;
    std::snprintf(buf, sizeof buf, "%c%0*llu", marker, width,
                  static_cast<unsigned long long>(magnitude / static_cast<uint64_t>(divisor)));
  }
  return buf;
}

int64_t changeRatio(int64_t value, int64_t reference) {
  if (reference == 0) return 0;
  const int64_t scaled = (value - reference) * 10000;  // 64-bit: a 32-bit product overflows
  // Example: value 1 and reference 3 give scaled -20000, q -6666 and r -2; since 2*2 >= 3 and the
  // signs differ, the result is -6667.
  const int64_t q = scaled / reference;
  const int64_t r = scaled % reference;
  // Round half away from zero: compare twice the remainder with the divisor, both as magnitudes.
  if (r != 0 && 2 * std::llabs(r) >= std::llabs(reference)) return (scaled < 0) != (reference < 0) ? q - 1 : q + 1;
  return q;
}

}  // namespace qz
