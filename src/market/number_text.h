#pragma once
// The number text of every quote table and of the index bar: a marker character ('+' above the
// comparison value, ' ' equal, '-' below; drawn as the colour) followed by the absolute value
// divided by the divisor. A value of 0, or a divisor not above 0, gives " －".
#include <cstdint>
#include <string>

namespace qz {

// The text of a zero value or of a value that cannot be shown.
inline constexpr const char* kNoValueText = " －";

// `decimals` > 0: a real number with that many decimals; 0: the integer quotient; -n: the
// integer quotient zero-padded to n digits.
std::string numberText(int64_t value, int64_t comparison, int64_t divisor, int decimals);

// Change ratio in hundredths of a percent: (value - reference) * 10000 / reference, rounded half
// away from zero; 0 when the reference is 0.
int64_t changeRatio(int64_t value, int64_t reference);

}  // namespace qz
