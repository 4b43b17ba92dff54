/*
 * Fills a function library with the functions an expression can call, each as a declaration in
 * text, a category, a description and a handler. Both register functions go through add(), which
 * hands these to the library. A handler gets the called name and the argument values and returns a
 * value or throws a script error. Handlers index their arguments without counting them, so a
 * signature and the arguments its handler reads have to be changed together.
 */
#include "report_engine/script/builtin_functions.h"

#include "report_engine/script/date_time.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"
#include "runtime/format_settings.h"

#include <cmath>
#include <limits>

namespace report_engine {
namespace {

using Args = std::vector<TrptValue>;

// Prepares a text for an error message. At most 60 characters are shown: a text of 61 is cut to 60
// and gets three dots, so a long memo text can't swamp the message.
QString quoted(const QString& text) {
    constexpr qsizetype kShown = 60;
    return u'\'' + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) +
           u'\'';
}

// A declaration the library refuses stops a debug build here with the library's own message.
// Q_ASSERT_X expands to nothing useful in a release build, which is why ok is marked as used.
void add(TrptFunctionLibrary& library, const char* signature, const char* category,
         const char* description, TrptFunctionHandler handler) {
    QString error;
    const bool ok =
        library.registerFunction(QString::fromLatin1(signature), QString::fromLatin1(category),
                                 QString::fromUtf8(description), std::move(handler), &error);
    Q_ASSERT_X(ok, "registerBuiltinFunctions", qPrintable(error));
    Q_UNUSED(ok);
}

// Reads the text as 64 bits and then checks the 32-bit range, so that 2147483648 is refused with
// the same message as a text that is no number, instead of being cut by the cast.
TrptValue strToInt(const QString& text) {
    std::int64_t value = 0;
    if (!number_format::tryParseInt64(text, value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        throw TrptConvertError(QStringLiteral("%1 is not a valid integer value").arg(quoted(text)));
    }
    return TrptValue(static_cast<int>(value));
}

// Characters up to the blank count as white space, as in the runtime's Trim.
bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}

}  // namespace

void registerBuiltinFunctions(TrptFunctionLibrary& library) {
    add(library, "function StrToInt(S: String): Integer", "ctConversion",
        "Converts a text to an integer",
        [](const QString&, const Args& a) { return strToInt(a[0].toText()); });
    add(library, "function IntToStr(Value: Int64): String", "ctConversion",
        "Converts an integer to a text",
        [](const QString&, const Args& a) { return TrptValue(QString::number(a[0].toInt64())); });
    add(library, "function FloatToStr(Value: Double): String", "ctConversion",
        "Converts a number to a text", [](const QString&, const Args& a) {
            return TrptValue(number_format::floatToText(a[0].toDouble()));
        });
    add(library, "function FormatFloat(Format: String; Value: Double): String", "ctConversion",
        "Formats a number by a picture such as #,##0.00", [](const QString&, const Args& a) {
            return TrptValue(number_format::formatFloat(a[0].toText(), a[1].toDouble()));
        });
    add(library, "function StrToFloat(S: String): Double", "ctConversion",
        "Converts a text to a number", [](const QString&, const Args& a) {
            const QString text = a[0].toText();
            double value = 0.0;
            if (!number_format::tryParseDouble(text, value)) {
                throw TrptConvertError(
                    QStringLiteral("%1 is not a valid floating point value").arg(quoted(text)));
            }
            return TrptValue(value);
        });

    // An Index below 1 counts as 1, so Copy('abc', 0, 2) gives 'ab'. A Count beyond the end is cut
    // by mid(): Copy('abc', 2, 10) gives 'bc'. A Count of 0 or less, or an Index past the end,
    // gives an empty text.
    add(library, "function Copy(S: String; Index, Count: Integer): String", "ctString",
        "Part of a text: Count characters from position Index (1 is the first)",
        [](const QString&, const Args& a) {
            const QString text = a[0].toText();
            const qsizetype index = std::max<qsizetype>(a[1].toInt(), 1);
            const qsizetype count = a[2].toInt();
            if (count <= 0 || index > text.size()) {
                return TrptValue(QString());
            }
            return TrptValue(text.mid(index - 1, count));
        });
    add(library, "function Pos(SubStr, S: String): Integer", "ctString",
        "Position of SubStr in S (1 is the first), 0 when absent",
        [](const QString&, const Args& a) {
            const QString sub = a[0].toText();
            // indexOf() finds an empty text at 0, which would come out as position 1; an empty
            // SubStr has to count as absent.
            if (sub.isEmpty()) {
                return TrptValue(0);
            }
            // indexOf() gives -1 when nothing is found, so adding 1 yields the 0 for absent as
            // well as the step from Qt's positions, which start at 0.
            return TrptValue(static_cast<int>(a[1].toText().indexOf(sub) + 1));
        });
    add(library, "function Length(S: String): Integer", "ctString", "Length of a text",
        [](const QString&, const Args& a) {
            return TrptValue(static_cast<int>(a[0].toText().size()));
        });
    add(library, "function UpperCase(S: String): String", "ctString", "Text in upper case",
        [](const QString&, const Args& a) { return TrptValue(a[0].toText().toUpper()); });
    add(library, "function LowerCase(S: String): String", "ctString", "Text in lower case",
        [](const QString&, const Args& a) { return TrptValue(a[0].toText().toLower()); });
    add(library, "function Trim(S: String): String", "ctString",
        "Text without leading and trailing blanks and control characters",
        [](const QString&, const Args& a) {
            // Trims by hand because QString::trimmed() also removes Unicode white space above the
            // blank, such as the no-break space, which has to stay here. In a text of blanks alone
            // the first loop moves begin up to end, and the second then stops at once.
            const QString text = a[0].toText();
            qsizetype begin = 0;
            qsizetype end = text.size();
            while (begin < end && isTrimmed(text[begin])) {
                ++begin;
            }
            while (end > begin && isTrimmed(text[end - 1])) {
                --end;
            }
            return TrptValue(text.mid(begin, end - begin));
        });

    add(library, "function FormatDateTime(Format: String; DateTime: TDateTime): String", "ctDate",
        "Formats a date-time, e.g. yyyy/mm/dd hh:nn", [](const QString&, const Args& a) {
            return TrptValue(date_time::format(a[0].toText(), a[1].toDateTime()));
        });
    add(library, "function DateToStr(Date: TDateTime): String", "ctDate",
        "The date in the short date format", [](const QString&, const Args& a) {
            // The settings are fetched inside the handler, at each call, so a changed date format
            // shows in the next call without registering anything again. TimeToStr does the same.
            return TrptValue(date_time::format(
                QString::fromStdU16String(runtime::FormatSettings().ShortDateFormat),
                a[0].toDateTime()));
        });
    add(library, "function TimeToStr(Time: TDateTime): String", "ctDate",
        "The time in the long time format", [](const QString&, const Args& a) {
            return TrptValue(date_time::format(
                QString::fromStdU16String(runtime::FormatSettings().LongTimeFormat),
                a[0].toDateTime()));
        });
    // Now, Date and Time hold the library by reference and ask it for the time, not the system
    // clock directly. The library therefore has to outlive these handlers.
    add(library, "function Now: TDateTime", "ctDate", "The current date and time",
        [&library](const QString&, const Args&) {
            return TrptValue::fromDateTime(library.currentDateTime());
        });
    add(library, "function Date: TDateTime", "ctDate", "Today's date",
        [&library](const QString&, const Args&) {
            return TrptValue::fromDateTime(std::trunc(library.currentDateTime()));
        });
    add(library, "function Time: TDateTime", "ctDate", "The current time of day",
        [&library](const QString&, const Args&) {
            const TrptDateTime now = library.currentDateTime();
            // Before day 0 a date-time is negative while its time of day still counts upwards, so
            // the sign is dropped: -1.25 gives 0.25, which is 06:00.
            return TrptValue::fromDateTime(std::fabs(now - std::trunc(now)));
        });
}

// The parser turns the aggregate names into nodes of their own, and a call of IIF with three
// arguments picks its branch before the library is asked. When IIF does come through this handler,
// both branches have already been evaluated.
void registerEngineFunctions(TrptFunctionLibrary& library) {
    // The evaluator runs these itself (lazily, or with the band's state); these entries give
    // the designer their signatures, and a direct call its plain meaning.
    add(library, "function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", "ctOther",
        "TrueValue when Expr is true, else FalseValue",
        [](const QString&, const Args& a) { return a[0].toBool() ? a[1] : a[2]; });
    // Shared by the five aggregates: a plain call has no rows to work on, so it ends in an error
    // that gives the name it was called by.
    const auto aggregateOutside = [](const QString& name, const Args&) -> TrptValue {
        throw TrptScriptError(
            QStringLiteral("%1 can only be used in a memo's expression").arg(name));
    };
    add(library, "function SUM(Expr: Variant; Band: Variant = ''): Variant", "ctAggregate",
        "Sum of Expr over the rows of a data band", aggregateOutside);
    add(library, "function AVG(Expr: Variant; Band: Variant = ''): Variant", "ctAggregate",
        "Average of Expr over the rows of a data band", aggregateOutside);
    add(library, "function MIN(Expr: Variant; Band: Variant = ''): Variant", "ctAggregate",
        "Smallest Expr over the rows of a data band", aggregateOutside);
    add(library, "function MAX(Expr: Variant; Band: Variant = ''): Variant", "ctAggregate",
        "Largest Expr over the rows of a data band", aggregateOutside);
    // COUNT has no required parameter, unlike the other four. A bare name may call such a
    // function, so the evaluator's name node has to exclude aggregates by name.
    add(library, "function COUNT(Band: Variant = ''): Integer", "ctAggregate",
        "Number of rows of a data band", aggregateOutside);
}

}  // namespace report_engine
