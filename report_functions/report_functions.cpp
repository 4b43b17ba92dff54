#include "report_functions/report_functions.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "persian_calendar/MyPersianDate.h"
#include "report_functions/persian_number_words.h"
#include "runtime/date_time_format.h"
#include "runtime/e_convert_error.h"
#include "runtime/local_clock.h"

namespace report_functions {

using report_engine::TrptFunctionLibrary;
using report_engine::TrptValue;
using runtime::TDateTime;
using runtime::Word;

namespace {

struct TFunctionEntry {
    const char16_t* Signature;
    const char16_t* Category;
};

// Registration order is part of the contract: the designer lists the functions this way.
constexpr TFunctionEntry kFunctions[] = {
    {u"function DayOf(Date: TDateTime): Integer", u"ctDate"},
    {u"function MonthOf(Date: TDateTime): Integer", u"ctDate"},
    {u"function YearOf(Date: TDateTime): Integer", u"ctDate"},
    {u"function PersianDaysInMonth(Date: TDateTime): Integer", u"ctMine"},
    {u"function PersianDaysInAMonth(AYear, AMonth: Word): Integer", u"ctMine"},
    {u"function PersianDayOf(Date: TDateTime): Integer", u"ctMine"},
    {u"function PersianMonthOf(Date: TDateTime): Integer", u"ctMine"},
    {u"function PersianYearOf(Date: TDateTime): Integer", u"ctMine"},
    {u"function PersianToday: String", u"ctMine"},
    {u"function PersianFormatDateTime(Format: String; DateTime: TDateTime): String", u"ctMine"},
    {u"function PersianNumber2Str(Number: Int64): String", u"ctMine"},
};

// The formatters write plain Latin digits for d, m and yyyy; anything else is a fault upstream
// and is reported rather than read as a wrong number.
int DigitsToInt(const std::u16string& Text) {
    std::int64_t value = 0;
    bool valid = !Text.empty();
    for (char16_t c : Text) {
        if (c < u'0' || c > u'9' || value > std::numeric_limits<int>::max() / 10) {
            valid = false;
            break;
        }
        value = value * 10 + (c - u'0');
    }
    if (!valid || value > std::numeric_limits<int>::max()) {
        throw runtime::EConvertError(u"'" + Text + u"' is not a valid integer value");
    }
    return static_cast<int>(value);
}

int GregorianPart(const char16_t* Format, TDateTime Value) {
    return DigitsToInt(runtime::FormatDateTime(Format, Value));
}

// A calendar in its default settings that no one else can reach, so none of its settings can
// change: every call sees the defaults without paying for a new calendar (about 1.8 us each).
// One per thread, since a calendar is used by one thread at a time.
const persian_calendar::TMyPersianDate& DefaultCalendar() {
    thread_local const persian_calendar::TMyPersianDate Calendar;
    return Calendar;
}

int PersianPart(const char16_t* Format, TDateTime Value) {
    return DigitsToInt(DefaultCalendar().FormatDateTime(Format, Value));
}

QString ToQString(const std::u16string& Text) {
    return QString::fromStdU16String(Text);
}

}  // namespace

void RegisterReportFunctions(TrptFunctionLibrary& Library) {
    for (const TFunctionEntry& entry : kFunctions) {
        const QString signature = QString::fromUtf16(entry.Signature);
        QString error;
        if (!Library.registerFunction(signature, QString::fromUtf16(entry.Category), QString(),
                                      &CallReportFunction, &error)) {
            throw std::logic_error("report function not registered: " + signature.toStdString() +
                                   ": " + error.toStdString());
        }
    }
}

void InstallReportFunctions() {
    static const bool installed = [] {
        TrptFunctionLibrary::addSetupHook(&RegisterReportFunctions);
        return true;
    }();
    (void)installed;
}

TrptValue CallReportFunction(const QString& UpperName, const std::vector<TrptValue>& Arguments) {
    TrptValue result = 0;
    if (UpperName == u"DAYOF") {
        result = GregorianPart(u"d", Arguments.at(0).toDateTime());
    } else if (UpperName == u"MONTHOF") {
        result = GregorianPart(u"m", Arguments.at(0).toDateTime());
    } else if (UpperName == u"YEAROF") {
        result = GregorianPart(u"yyyy", Arguments.at(0).toDateTime());
    } else if (UpperName == u"PERSIANDAYOF") {
        result = PersianPart(u"d", Arguments.at(0).toDateTime());
    } else if (UpperName == u"PERSIANDAYSINMONTH") {
        result = static_cast<int>(DefaultCalendar().DaysInMonth(Arguments.at(0).toDateTime()));
    } else if (UpperName == u"PERSIANDAYSINAMONTH") {
        // The engine has range-checked both to Word. A month outside 1..12 gives 0, as the
        // calendar's own DaysInAMonth answers.
        const Word year = static_cast<Word>(Arguments.at(0).toInt());
        const Word month = static_cast<Word>(Arguments.at(1).toInt());
        result = static_cast<int>(DefaultCalendar().DaysInAMonth(year, month));
    } else if (UpperName == u"PERSIANMONTHOF") {
        result = PersianPart(u"m", Arguments.at(0).toDateTime());
    } else if (UpperName == u"PERSIANYEAROF") {
        result = PersianPart(u"yyyy", Arguments.at(0).toDateTime());
    } else if (UpperName == u"PERSIANTODAY") {
        result = ToQString(DefaultCalendar().FormatDateTime(u"yyyy/mm/dd", runtime::Now()));
    } else if (UpperName == u"PERSIANFORMATDATETIME") {
        result = ToQString(DefaultCalendar().FormatDateTime(
            Arguments.at(0).toText().toStdU16String(), Arguments.at(1).toDateTime()));
    } else if (UpperName == u"PERSIANNUMBER2STR") {
        result = ToQString(PersianNumberWords(Arguments.at(0).toInt64()));
    }
    return result;
}

}  // namespace report_functions
