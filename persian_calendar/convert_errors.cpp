/*
 * Turns rejected calendar input into EConvertError objects that are ready to throw. The public
 * functions return the exception by value and leave the throw to their caller; those that receive
 * the offending values put them into the message. Two local helpers do the formatting, one quoting
 * text and one listing numbers, so messages of the same kind look alike. Nothing here checks
 * whether the values really are invalid, and no state is kept between calls.
 */
#include "persian_calendar/convert_errors.h"

#include <string>

#include "runtime/unicode.h"

namespace persian_calendar {

using runtime::EConvertError;
using runtime::IntToStr;
using runtime::Word;

namespace {

// Joins the numbers in order, so {1403, 400} gives "(1403, 400)" and an empty list gives "()". The
// 64-bit elements take Word and int16 arguments without losing value or sign.
std::u16string Tuple(std::initializer_list<std::int64_t> values) {
    std::u16string text = u"(";
    bool first = true;
    for (std::int64_t v : values) {
        if (!first)
            text += u", ";
        text += IntToStr(v);
        first = false;
    }
    return text + u")";
}

// The text goes in as it stands: quotes inside it are not doubled, and empty text gives ''.
std::u16string Quoted(std::u16string_view text) {
    std::u16string out = u"'";
    out += text;
    out += u"'";
    return out;
}

}  // namespace

EConvertError InvalidDateEncodeError() {
    return EConvertError(u"Invalid argument to date encode");
}

EConvertError InvalidTimeEncodeError() {
    return EConvertError(u"Invalid argument to time encode");
}

EConvertError InvalidDateTimeError(std::u16string_view Text) {
    return EConvertError(Quoted(Text) + u" is not a valid date and time");
}

EConvertError InvalidDateError(std::u16string_view Text) {
    return EConvertError(Quoted(Text) + u" is not a valid date");
}

EConvertError InvalidTimeError(std::u16string_view Text) {
    return EConvertError(Quoted(Text) + u" is not a valid time");
}

EConvertError InvalidDateDayError(Word AYear, Word ADayOfYear) {
    return EConvertError(Tuple({AYear, ADayOfYear}) + u" is not a valid DateDay pair");
}

EConvertError InvalidDateWeekError(Word AYear, Word AWeekOfYear, Word ADayOfWeek) {
    return EConvertError(Tuple({AYear, AWeekOfYear, ADayOfWeek}) +
                         u" is not a valid DateWeek triplet");
}

EConvertError InvalidDateMonthWeekError(Word AYear, Word AMonth, Word AWeekOfMonth,
                                        Word ADayOfWeek) {
    return EConvertError(Tuple({AYear, AMonth, AWeekOfMonth, ADayOfWeek}) +
                         u" is not a valid DateMonthWeek quad");
}

EConvertError InvalidDayOfWeekInMonthError(Word AYear, Word AMonth, std::int16_t ANthDayOfWeek,
                                           Word ADayOfWeek) {
    return EConvertError(Tuple({AYear, AMonth, ANthDayOfWeek, ADayOfWeek}) +
                         u" is not a valid DayOfWeekInMonth quad");
}

EConvertError InvalidDayOfWeekError(Word ADayOfWeek) {
    return EConvertError(IntToStr(ADayOfWeek) + u" is not a valid DayOfWeek value");
}

}  // namespace persian_calendar
