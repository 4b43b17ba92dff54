#pragma once

#include <cstdint>

namespace runtime {

// A 16-bit unsigned date or time component.
using Word = std::uint16_t;

// Days since 1899-12-30 00:00. The day is the value truncated toward zero; the time of day is the
// absolute value of the fraction, so -1.25 is 1899-12-29 06:00.
using TDateTime = double;

}  // namespace runtime
