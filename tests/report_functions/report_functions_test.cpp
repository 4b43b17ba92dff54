#include "report_functions/report_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "persian_calendar/MyPersianDate.h"
#include "report_engine/resources/ui_texts.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/expression.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/function_signature.h"
#include "report_engine/script/script_error.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"

using namespace Qt::StringLiterals;

namespace report_functions {
namespace {

using report_engine::TrptBasicContext;
using report_engine::TrptConvertError;
using report_engine::TrptExpression;
using report_engine::TrptFunctionLibrary;
using report_engine::TrptScriptError;
using report_engine::TrptValue;

// Evaluates expressions against a library of its own, set up as the process-wide one would be.
class ReportFunctionsTest : public ::testing::Test {
protected:
    class Context : public TrptBasicContext {
    public:
        explicit Context(const TrptFunctionLibrary& Library) : FLibrary(Library) {}
        const TrptFunctionLibrary& functions() const override { return FLibrary; }

    private:
        const TrptFunctionLibrary& FLibrary;
    };

    ReportFunctionsTest() { FLibrary.setUp({&RegisterReportFunctions}); }

    TrptValue Eval(const QString& Text) {
        Context context(FLibrary);
        return TrptExpression::parse(Text)->evaluate(context);
    }

    TrptFunctionLibrary FLibrary;
};

struct Registered {
    const char* Name;
    const char16_t* Signature;
    const char* Category;
};

TEST_F(ReportFunctionsTest, RegistersTheElevenInOrderBetweenEngineFunctionsAndAggregates) {
    const Registered expected[] = {
        {"DAYOF", u"function DayOf(Date: TDateTime): Integer", "ctDate"},
        {"MONTHOF", u"function MonthOf(Date: TDateTime): Integer", "ctDate"},
        {"YEAROF", u"function YearOf(Date: TDateTime): Integer", "ctDate"},
        {"PERSIANDAYSINMONTH", u"function PersianDaysInMonth(Date: TDateTime): Integer", "ctMine"},
        {"PERSIANDAYSINAMONTH", u"function PersianDaysInAMonth(AYear, AMonth: Word): Integer",
         "ctMine"},
        {"PERSIANDAYOF", u"function PersianDayOf(Date: TDateTime): Integer", "ctMine"},
        {"PERSIANMONTHOF", u"function PersianMonthOf(Date: TDateTime): Integer", "ctMine"},
        {"PERSIANYEAROF", u"function PersianYearOf(Date: TDateTime): Integer", "ctMine"},
        {"PERSIANTODAY", u"function PersianToday: String", "ctMine"},
        {"PERSIANFORMATDATETIME",
         u"function PersianFormatDateTime(Format: String; DateTime: TDateTime): String", "ctMine"},
        {"PERSIANNUMBER2STR", u"function PersianNumber2Str(Number: Int64): String", "ctMine"},
    };
    const QStringList& names = FLibrary.names();
    const qsizetype first = names.indexOf(QString::fromLatin1(expected[0].Name));
    ASSERT_GE(first, 0);
    for (qsizetype i = 0; i < static_cast<qsizetype>(std::size(expected)); ++i) {
        const Registered& e = expected[i];
        ASSERT_LT(first + i, names.size());
        EXPECT_EQ(names[first + i].toStdString(), e.Name);
        const auto* info = FLibrary.find(QString::fromLatin1(e.Name));
        ASSERT_NE(info, nullptr) << e.Name;
        EXPECT_EQ(info->SignatureText, QString::fromUtf16(e.Signature)) << e.Name;
        EXPECT_EQ(info->Category.toStdString(), e.Category) << e.Name;
        EXPECT_TRUE(info->Description.isEmpty()) << e.Name;
    }
    // The engine's own functions come first, IIF and the aggregates after.
    EXPECT_LT(names.indexOf(u"FORMATDATETIME"), first);
    EXPECT_GT(names.indexOf(u"IIF"), first + 10);
    EXPECT_GT(names.indexOf(u"SUM"), first + 10);
}

// What a template may call does not depend on the link line: linking the library installs
// nothing, the explicit install does, once, and before IIF and the aggregates.
TEST(ReportFunctionsInstall, TheProcessWideLibraryGetsTheFunctionsFromTheInstallCall) {
    // A fresh process (the test binary run again for this test alone) has not installed them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool found =
                TrptFunctionLibrary::global().find(u"PersianNumber2Str"_s) != nullptr;
            std::exit(found ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");

    // Installed at start, as the program does, before anything uses the library: once, however
    // often it is called, and listed in the order the setup gives them. In a fresh process, since
    // other tests of this binary may have used the library already.
    EXPECT_EXIT(
        {
            InstallReportFunctions();
            InstallReportFunctions();
            const TrptFunctionLibrary& library = TrptFunctionLibrary::global();
            const QStringList& names = library.names();
            const bool once = library.find(u"PersianNumber2Str"_s) != nullptr &&
                              names.count(u"PERSIANNUMBER2STR"_s) == 1;
            const bool ordered = names.indexOf(u"PERSIANNUMBER2STR"_s) < names.indexOf(u"IIF"_s);
            std::exit(once ? (ordered ? 0 : 2) : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Installed late, after the library was first used: the functions are there all the same.
    (void)TrptFunctionLibrary::global();
    InstallReportFunctions();
    InstallReportFunctions();
    const TrptFunctionLibrary& library = TrptFunctionLibrary::global();
    ASSERT_NE(library.find(u"PersianNumber2Str"_s), nullptr);
    EXPECT_EQ(library.names().count(u"PERSIANNUMBER2STR"_s), 1);
}

struct ValueCase {
    const char16_t* Expression;
    TrptValue Expected;
};

TEST_F(ReportFunctionsTest, GivesTheDatePartsAndTexts) {
    const ValueCase cases[] = {
        // 45371 is 2024-03-20, Persian 1403/01/01; the time of day takes no part.
        {u"DayOf(45371.0)", 20},
        {u"MonthOf(45371.0)", 3},
        {u"YearOf(45371.0)", 2024},
        {u"DayOf(45371.99)", 20},
        {u"PersianDayOf(45371.0)", 1},
        {u"PersianMonthOf(45371.0)", 1},
        {u"PersianYearOf(45371.0)", 1403},
        {u"PersianDaysInMonth(45371.0)", 31},
        {u"PersianDayOf(45371.75)", 1},
        {u"PersianFormatDateTime('yyyy/mm/dd', 45371.0)", u"1403/01/01"},
        {u"PersianFormatDateTime('yyyy', 45371.0)", u"1403"},
        // One day earlier: the last day of a common year.
        {u"PersianDayOf(45370.0)", 29},
        {u"PersianMonthOf(45370.0)", 12},
        {u"PersianYearOf(45370.0)", 1402},
        {u"PersianDaysInMonth(45370.0)", 29},
        {u"PersianDaysInMonth(45370.99)", 29},
        // A negative date counts its day toward zero: -1.25 is 1899-12-29 06:00.
        {u"DayOf(-1.25)", 29},
        {u"MonthOf(-1.25)", 12},
        {u"YearOf(-1.25)", 1899},
        // An integer argument is converted to a date-time by the engine.
        {u"PersianYearOf(45371)", 1403},
        {u"PersianNumber2Str(0)", u"صفر"},
        {u"PersianNumber2Str(1000001)", u"يک ميليون و يک "},
        {u"PersianNumber2Str(-21)", u"منفي بيست و يک "},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Expression);
        EXPECT_EQ(Eval(text), c.Expected)
            << text.toStdString() << " gave " << toDebugText(Eval(text)).toStdString();
    }
    EXPECT_EQ(Eval(u"PersianFormatDateTime('yyyy', 45370.0)"_s).toText(),
              Eval(u"PersianYearOf(45370.0)"_s).toText());
}

TEST_F(ReportFunctionsTest, DaysInAMonthFollowsTheLeapRule) {
    for (int month = 1; month <= 6; ++month) {
        for (int year : {1402, 1403, 1}) {
            EXPECT_EQ(Eval(QStringLiteral("PersianDaysInAMonth(%1, %2)").arg(year).arg(month)),
                      TrptValue(31))
                << year << "/" << month;
        }
    }
    const ValueCase cases[] = {
        {u"PersianDaysInAMonth(1402, 7)", 30},
        {u"PersianDaysInAMonth(1403, 11)", 30},
        {u"PersianDaysInAMonth(1403, 12)", 30},
        {u"PersianDaysInAMonth(1402, 12)", 29},
        // A month outside 1..12 gives 0, as the calendar's own table lookup answers.
        {u"PersianDaysInAMonth(1403, 0)", 0},
        {u"PersianDaysInAMonth(1403, 13)", 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Expression);
        EXPECT_EQ(Eval(text), c.Expected) << text.toStdString();
    }
}

TEST(ReportFunctionsHandler, AnUnknownNameLeavesTheIntegerZero) {
    EXPECT_EQ(CallReportFunction(u"PERSIANWEEKOF"_s, {TrptValue(45371.0)}), TrptValue(0));
    EXPECT_EQ(CallReportFunction(QString(), {}), TrptValue(0));
}

TEST(ReportFunctionsHandler, PersianTodayIsTheLocalDateInTenCharacters) {
    struct TodayCase {
        runtime::TSystemTime Now;
        const char16_t* Expected;
    };
    const TodayCase cases[] = {
        {{2024, 7, 30, 23, 59, 59, 999}, u"1403/05/09"},
        {{2024, 3, 20, 0, 0, 0, 0}, u"1403/01/01"},
        {{2024, 3, 19, 12, 0, 0, 0}, u"1402/12/29"},
        {{2025, 3, 20, 8, 0, 0, 0}, u"1403/12/30"},
    };
    for (const auto& c : cases) {
        runtime::ScopedLocalClock clock(c.Now);
        EXPECT_EQ(CallReportFunction(u"PERSIANTODAY"_s, {}), TrptValue(c.Expected))
            << c.Now.Year << "-" << c.Now.Month << "-" << c.Now.Day;
    }
}

// A calendar elsewhere in the process, and the process-wide settings, are changed; the functions
// still answer as a calendar in its default settings does.
TEST_F(ReportFunctionsTest, OtherCalendarsAndProcessSettingsDoNotChangeTheResults) {
    const QString formatted = u"PersianFormatDateTime('yyyy/mm/dd dddd mmmm ddddd', 45371.5)"_s;
    const TrptValue before = Eval(formatted);
    persian_calendar::TMyPersianDate reference;
    ASSERT_EQ(before.toText().toStdU16String(),
              reference.FormatDateTime(u"yyyy/mm/dd dddd mmmm ddddd", 45371.5));

    runtime::ScopedFormatSettings global;
    persian_calendar::TMyPersianDate other;
    other.FormatSettings()->SetDateSeparator(u'-');
    other.FormatSettings()->SetShortDateFormat(u"dd.mm.yyyy");
    runtime::TStringList names;
    for (int i = 0; i < 12; ++i) {
        names.Add(u"M" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    other.FormatSettings()->SetLongMonthNames(names);
    other.SetWeekStartDay(2);
    other.FormatSettings()->CopyToGlobalVariables();
    runtime::FormatSettings().DateSeparator = u'.';
    runtime::FormatSettings().ShortDateFormat = u"d.m.yyyy";

    EXPECT_EQ(Eval(formatted), before);
    EXPECT_EQ(Eval(u"PersianFormatDateTime('yyyy/mm/dd', 45371.0)"_s), TrptValue(u"1403/01/01"));
    EXPECT_EQ(Eval(u"PersianDayOf(45371.0)"_s), TrptValue(1));
    EXPECT_EQ(Eval(u"DayOf(45371.0)"_s), TrptValue(20));
    EXPECT_EQ(Eval(u"MonthOf(45371.0)"_s), TrptValue(3));
    runtime::ScopedLocalClock clock(runtime::TSystemTime{2024, 7, 30, 10, 0, 0, 0});
    EXPECT_EQ(Eval(u"PersianToday"_s), TrptValue(u"1403/05/09"));
}

TEST_F(ReportFunctionsTest, ConversionErrorsAreTheEngines) {
    // What the engine's own conversion says of the same argument.
    QString expected;
    try {
        report_engine::TrptFunctionSignature::convert(TrptValue(u"no date"),
                                                      report_engine::TrptParamType::TDateTime);
    } catch (const TrptConvertError& error) {
        expected = error.message();
    }
    ASSERT_FALSE(expected.isEmpty());
    for (const char16_t* call : {u"DayOf('no date')", u"PersianDayOf('no date')",
                                 u"PersianFormatDateTime('yyyy', 'no date')"}) {
        try {
            Eval(QString::fromUtf16(call));
            ADD_FAILURE() << "no error from " << QString::fromUtf16(call).toStdString();
        } catch (const TrptConvertError& error) {
            EXPECT_TRUE(error.message().contains(expected)) << error.message().toStdString();
        }
    }
    EXPECT_THROW(Eval(u"PersianDaysInAMonth(1403, 70000)"_s), TrptConvertError);
    EXPECT_THROW(Eval(u"PersianDaysInAMonth(1403, -1)"_s), TrptConvertError);
}

// The calendar decodes a date before 1/1/1 to year, month and day 0 and raises nothing; the
// functions then read the zeros of "0000" and "00" as the number 0.
TEST_F(ReportFunctionsTest, DatesBeforeTheCalendarGiveZeros) {
    const ValueCase cases[] = {
        {u"PersianDayOf(-466700.0)", 0},
        {u"PersianMonthOf(-466700.0)", 0},
        {u"PersianYearOf(-466700.0)", 0},
        {u"PersianDaysInMonth(-466700.0)", 0},
        {u"PersianFormatDateTime('yyyy/mm/dd', -466700.0)", u"0000/00/00"},
        {u"PersianYearOf(-466699.0)", 1},
        {u"PersianDaysInMonth(-466699.0)", 31},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Expression);
        EXPECT_EQ(Eval(text), c.Expected) << text.toStdString();
    }
}

// The designer shows these beside the functions; a function without an entry shows its name.
TEST(ReportFunctionsTexts, TheEngineResourceCarriesCaptionAndDescriptions) {
    const std::pair<const char16_t*, const char16_t*> entries[] = {
        {u"CategoryMine", u"توابع من"},
        {u"DayOf", u"(1-31) شماره روز تاريخ را برميگرداند"},
        {u"MonthOf", u"(1-12) شماره ماه تاريخ را برميگرداند"},
        {u"YearOf", u"سال تاريخ را برميگرداند"},
        {u"PersianDayOf", u"(1-31) شماره روز تاريخ شمسي را برميگرداند"},
        {u"PersianMonthOf", u"(1-12) شماره ماه تاريخ شمسي را برميگرداند"},
        {u"PersianYearOf", u"سال تاريخ شمسي را برميگرداند"},
        {u"PersianToday", u"YYYY/MM/DD تاريخ شمسي فعلي را برميگرداند"},
        {u"PersianFormatDateTime", u"قالب بندي يک مقدار تاريخ شمسي و زمان"},
        {u"PersianNumber2Str", u"تبديل عدد به حروف"},
    };
    const report_engine::TrptUiTexts& texts = report_engine::TrptUiTexts::instance();
    for (const auto& [key, text] : entries) {
        EXPECT_EQ(texts.text(QString::fromUtf16(key), u"(missing)"_s), QString::fromUtf16(text))
            << QString::fromUtf16(key).toStdString();
    }
    EXPECT_FALSE(texts.has(u"PersianDaysInMonth"_s));
    EXPECT_FALSE(texts.has(u"PersianDaysInAMonth"_s));
}

}  // namespace
}  // namespace report_functions
