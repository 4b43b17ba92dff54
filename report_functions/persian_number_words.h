#pragma once

#include <cstdint>
#include <string>

namespace report_functions {

// Spells a whole number in Persian words, as the report function PersianNumber2Str prints it.
//
// The decimal digits are cut into groups of three from the right; each non-zero group is spelled
// (hundreds, tens, ones, linked by " و "), followed by one space and the scale word of its place
// (none, "هزار", "ميليون", "ميليارد", "تريليون"), and the groups are linked by " و ". A group of
// 000 gives nothing, and the zero word "صفر" stands only for 0 itself. Because the units place has
// an empty scale word, a result whose last group is not 000 ends in exactly one space ("پنج ", "يک
// هزار و يک "); one whose last group is 000 ends in its scale word ("يک هزار").
//
// Beyond the five named places the scale goes on by putting the lower scale words before
// "تريليون": 10^15 is "يک هزار تريليون", 10^18 is "يک ميليون تريليون", so every 64-bit value is
// spelled in words (never with digits or an empty text).
//
// A negative number gives "منفي", one space, then the words of its magnitude ("منفي پنج "). The
// minus word is written with the Arabic yeh, like every word of the tables, so that a result keeps
// one letter form throughout. The most negative 64-bit value is spelled from its magnitude 2^63,
// which is worked out without overflow.
std::u16string PersianNumberWords(std::int64_t number);

}  // namespace report_functions
