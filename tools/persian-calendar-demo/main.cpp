// Shows today's date in the Persian calendar and the month around it laid out as a calendar.
//   persian-calendar-demo                        the current month
//   persian-calendar-demo YEAR MONTH             another Persian month (years 1 to 9999)
//   persian-calendar-demo --today YYYY-MM-DD ...  as if the local date were that Gregorian day

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "persian_calendar/MyPersianDate.h"
#include "runtime/date_time.h"
#include "runtime/e_convert_error.h"
#include "runtime/local_clock.h"
#include "runtime/unicode.h"

namespace {

using persian_calendar::TMyPersianDate;
using runtime::TDateTime;
using runtime::Word;

std::string Utf8(const std::u16string& text) {
    return runtime::Utf16ToUtf8(text);
}

std::string TwoDigits(Word value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", static_cast<unsigned>(value));
    return buffer;
}

// Accepts text that is a decimal number from its first character to its last. An unsigned
// from_chars takes no sign or leading space, so "-1" fails, as does empty text, and "12x" fails
// because ptr stops at the x. The value is written only on success.
bool ReadWord(std::string_view text, Word& value) {
    const char* end = text.data() + text.size();
    unsigned parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // Parsing into a wider type lets 65536 be refused here; cast straight to Word it would wrap to
    // 0.
    if (ec != std::errc() || ptr != end || parsed > 65535)
        return false;
    value = static_cast<Word>(parsed);
    return true;
}

void PrintLine(std::string line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    std::printf("%s\n", line.c_str());
}

// Both forms are five characters wide for a day of one or two digits, so the brackets around today
// shift nothing and PrintMonth can indent by five spaces per column.
std::string Cell(Word day, bool today) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, today ? " [%2u]" : "  %2u ", static_cast<unsigned>(day));
    return buffer;
}

// One line per week, the week starting on the calendar's first week day (Saturday).
void PrintMonth(const TMyPersianDate& cal, Word year, Word month, TDateTime today) {
    const auto& names = *cal.FormatSettings();
    PrintLine(Utf8(names.LongMonthNames()->ItemOrEmpty(month - 1)) + " " + std::to_string(year));
    PrintLine("");
    const Word start = cal.WeekStartDay();
    std::string line;
    for (Word i = 0; i < 7; ++i) {
        // Week days count from 1, so the remainder is taken from 0 and moved back up. With start
        // 7, i = 0 gives 6 % 7 + 1 = 7 and i = 1 gives 7 % 7 + 1 = 1.
        const Word dow = static_cast<Word>((start - 1 + i) % 7 + 1);
        line += "  " + Utf8(names.ShortDayNames()->ItemOrEmpty(dow - 1)) + "  ";
    }
    PrintLine(line);
    const TDateTime first = cal.EncodeDate(year, month, 1);
    // How many columns day 1 lies after the start of the week; the added 7 keeps the difference
    // from going negative. With start 7 and a first day on week day 3, (3 + 7 - 7) % 7 = 3, an
    // indent of 15 spaces.
    const Word column = static_cast<Word>((cal.DayOfWeek(first) + 7 - start) % 7);
    line.assign(5 * column, ' ');
    const Word days = cal.DaysInAMonth(year, month);
    for (Word day = 1; day <= days; ++day) {
        line += Cell(day, cal.IsSameDay(first + day - 1, today));
        // A row ends at its seventh column or with the month. With column 3, day 4 closes the
        // first row and day 11 the second.
        if ((column + day) % 7 == 0 || day == days) {
            PrintLine(line);
            line.clear();
        }
    }
}

// YYYY-MM-DD of the Gregorian calendar.
bool ReadGregorian(std::string_view text, runtime::TSystemTime& date) {
    // Needed for the call, whose verdict alone matters. The fields are read before they are
    // checked together, so date may be partly filled when the result is false.
    TDateTime unused = 0;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           ReadWord(text.substr(0, 4), date.Year) && ReadWord(text.substr(5, 2), date.Month) &&
           ReadWord(text.substr(8, 2), date.Day) &&
           runtime::TryEncodeDate(date.Year, date.Month, date.Day, unused);
}

int Usage() {
    std::fprintf(stderr, "usage: persian-calendar-demo [--today YYYY-MM-DD] [YEAR MONTH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Declared outside the if, so that the fixed clock is still in place when cal.Today() runs.
    std::optional<runtime::ScopedLocalClock> fixed_today;
    if (argc >= 2 && std::strcmp(argv[1], "--today") == 0) {
        runtime::TSystemTime date;
        if (argc < 3 || !ReadGregorian(argv[2], date))
            return Usage();
        fixed_today.emplace(date);
        // Drops the option and its date so that the argument checks below work the same with or
        // without them: "--today 2024-03-20 1403 1" goes from argc 5 to 3, and argv[1] becomes
        // "1403".
        argc -= 2;
        argv += 2;
    }
    TMyPersianDate cal;
    const TDateTime today = cal.Today();
    Word year = 0, month = 0, day = 0, dow = 0;
    cal.DecodeDateFully(today, year, month, day, dow);

    if (argc == 3) {
        if (!ReadWord(argv[1], year) || !ReadWord(argv[2], month) ||
            !cal.IsValidDate(year, month, 1)) {
            std::fprintf(stderr, "persian-calendar-demo: no such Persian month: %s %s\n", argv[1],
                         argv[2]);
            return 2;
        }
    } else if (argc != 1) {
        return Usage();
    }

    try {
        const auto& names = *cal.FormatSettings();
        Word gy = 0, gm = 0, gd = 0;
        runtime::DecodeDate(today, gy, gm, gd);
        // Decoded again because year and month may now hold the month asked for, while the heading
        // is about today; dow was not replaced.
        Word py = 0, pm = 0, pd = 0;
        cal.DecodeDate(today, py, pm, pd);
        // "Today": the week day, the day, the month name and the year, then the numeric form.
        std::printf(
            "%s: %s %u %s %u  (%u/%s/%s, %04u-%02u-%02u)\n\n",
            Utf8(u"\u0627\u0645\u0631\u0648\u0632").c_str(),
            Utf8(names.LongDayNames()->ItemOrEmpty(dow - 1)).c_str(), static_cast<unsigned>(pd),
            Utf8(names.LongMonthNames()->ItemOrEmpty(pm - 1)).c_str(), static_cast<unsigned>(py),
            static_cast<unsigned>(py), TwoDigits(pm).c_str(), TwoDigits(pd).c_str(),
            static_cast<unsigned>(gy), static_cast<unsigned>(gm), static_cast<unsigned>(gd));
        PrintMonth(cal, year, month, today);
    } catch (const runtime::EConvertError& e) {
        std::fprintf(stderr, "persian-calendar-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
