/*
 * Conversions between script values, day-number dates and number texts are checked here, mostly
 * through tables of inputs and expected results. Dates are real numbers whose whole part counts
 * days from 1899-12-30 and whose fraction is the time of day. Much of the formatting and parsing
 * reads process-wide settings, so an environment sets these to the fallback values before the
 * tests run. Tests that need other settings or a fixed date put them in place through a scoped
 * object for their own duration.
 */
#include "report_engine/script/value.h"
#include "report_engine/script/date_time.h"
#include "report_engine/script/number_format.h"
#include "report_engine/script/script_error.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace report_engine {
namespace {

// Dates and numbers follow the process-wide settings; the tests use the plain ones, whatever
// the machine's locale.
class PlainSettings : public ::testing::Environment {
public:
    // Environments are set up before the first test, so tests that do not replace the settings
    // themselves start from these values.
    void SetUp() override { runtime::FormatSettings() = runtime::FallbackFormatSettings(); }
};
// The variable exists only so that the registration runs during static initialization, before the
// tests start. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const kPlainSettings = ::testing::AddGlobalTestEnvironment(new PlainSettings);

using Convert = std::function<TrptValue(const TrptValue&)>;

// Each wrapper puts the converted result back into a TrptValue, so that one table can hold
// conversions with different result types.
const Convert kToBool = [](const TrptValue& v) { return TrptValue(v.toBool()); };
const Convert kToInt64 = [](const TrptValue& v) {
    return TrptValue(static_cast<long long>(v.toInt64()));
};
const Convert kToInt = [](const TrptValue& v) { return TrptValue(v.toInt()); };
const Convert kToDouble = [](const TrptValue& v) { return TrptValue(v.toDouble()); };
const Convert kToText = [](const TrptValue& v) { return TrptValue(v.toText()); };
// The day number is wrapped as a plain number, which is why the date rows below expect
// TrptValue(45371.25) and not a value made with fromDateTime.
const Convert kToDateTime = [](const TrptValue& v) { return TrptValue(v.toDateTime()); };

struct ConversionCase {
    const char* name;
    TrptValue input;
    Convert convert;
    TrptValue expected;  // when error is null
    const char* error;   // part of the conversion error's message
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

// A null error selects the comparison with the expected value. Otherwise the conversion has to
// throw TrptConvertError and the expected value is ignored, which is why the error rows leave it
// as a default TrptValue.
TEST_P(Conversions, GiveTheValueOrAClearError) {
    const ConversionCase& c = GetParam();
    if (c.error == nullptr) {
        EXPECT_EQ(c.convert(c.input), c.expected) << toDebugText(c.convert(c.input)).toStdString();
        return;
    }
    try {
        const TrptValue got = c.convert(c.input);
        ADD_FAILURE() << "no error, got " << toDebugText(got).toStdString();
    } catch (const TrptConvertError& error) {
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.error))) << error.what();
    }
}

// Halves round to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4, for text and real input
// alike. 3000000000 fits 64 bits but not Integer, whose largest value is 2147483647. Null converts
// to an empty text, 0 or False instead of failing. A date-time at midnight prints without its
// time. The first field becomes the name of the test, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Value, Conversions,
    ::testing::Values(
        ConversionCase{"NullToEach", TrptValue(), kToText, TrptValue(u""), nullptr},
        ConversionCase{"NullToInt", TrptValue(), kToInt64, TrptValue(0), nullptr},
        ConversionCase{"NullToBool", TrptValue(), kToBool, TrptValue(false), nullptr},
        ConversionCase{"TextToInt", TrptValue(u" -42 "), kToInt64, TrptValue(-42), nullptr},
        ConversionCase{"HexTextToInt", TrptValue(u"$1F"), kToInt64, TrptValue(31), nullptr},
        ConversionCase{"RealTextToIntRoundsHalfEven", TrptValue(u"2.5"), kToInt64, TrptValue(2),
                       nullptr},
        ConversionCase{"DoubleToIntRoundsHalfEven", TrptValue(3.5), kToInt64, TrptValue(4),
                       nullptr},
        ConversionCase{"BadTextToInt", TrptValue(u"12a"), kToInt64, TrptValue(),
                       "cannot convert the text \"12a\" to an integer"},
        ConversionCase{"HugeDoubleToInt", TrptValue(1e30), kToInt64, TrptValue(),
                       "out of the integer range"},
        ConversionCase{"NanToInt", TrptValue(std::nan("")), kToInt64, TrptValue(),
                       "out of the integer range"},
        ConversionCase{"IntOutOfInteger", TrptValue(3000000000LL), kToInt, TrptValue(),
                       "out of the range of Integer"},
        ConversionCase{"TextToDouble", TrptValue(u"1.25e2"), kToDouble, TrptValue(125.0), nullptr},
        ConversionCase{"BadTextToDouble", TrptValue(u"1.2.3"), kToDouble, TrptValue(),
                       "to a number"},
        ConversionCase{"TextToBool", TrptValue(u"true"), kToBool, TrptValue(true), nullptr},
        ConversionCase{"NumberTextToBool", TrptValue(u"0"), kToBool, TrptValue(false), nullptr},
        ConversionCase{"BadTextToBool", TrptValue(u"yes"), kToBool, TrptValue(), "to a Boolean"},
        ConversionCase{"TextToDateTime", TrptValue(u"2024/03/20 06:00"), kToDateTime,
                       TrptValue(45371.25), nullptr},
        ConversionCase{"IsoTextToDateTime", TrptValue(u"2024-03-20T18:00:00"), kToDateTime,
                       TrptValue(45371.75), nullptr},
        ConversionCase{"TimeTextToDateTime", TrptValue(u"12:00 PM"), kToDateTime, TrptValue(0.5),
                       nullptr},
        ConversionCase{"BadDateText", TrptValue(u"2024/02/30"), kToDateTime, TrptValue(),
                       "to a date-time"},
        ConversionCase{"BoolToDateTime", TrptValue(true), kToDateTime, TrptValue(),
                       "cannot convert a Boolean to a date-time"},
        ConversionCase{"DoubleToText", TrptValue(0.1 + 0.2), kToText, TrptValue(u"0.3"), nullptr},
        ConversionCase{"BoolToText", TrptValue(false), kToText, TrptValue(u"False"), nullptr},
        ConversionCase{"DateTimeToText", TrptValue::fromDateTime(45371.0), kToText,
                       TrptValue(u"2024/03/20"), nullptr},
        ConversionCase{"DateTimeWithTimeToText", TrptValue::fromDateTime(45371.5), kToText,
                       TrptValue(u"2024/03/20 12:00:00"), nullptr},
        ConversionCase{"DateTimeOutOfRange", TrptValue::fromDateTime(1e7), kToText, TrptValue(),
                       "outside the years 1 to 9999"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(DateTime, DayNumbersAndTheNegativeConvention) {
    // -1.25 is 1899-12-29 06:00: the day counts toward zero, the time forward from midnight.
    EXPECT_EQ(date_time::decode(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
    EXPECT_EQ(date_time::decode(0.0), QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(date_time::decode(45371.0).date(), QDate(2024, 3, 20));
    // The reverse of the first check: the day before day zero is -1, and 06:00 adds its 0.25 away
    // from zero, giving -1.25 rather than -0.75.
    EXPECT_DOUBLE_EQ(date_time::encode(QDate(1899, 12, 29), QTime(6, 0)), -1.25);
    // The first and last days that can be represented, 0001-01-01 and 9999-12-31.
    EXPECT_DOUBLE_EQ(date_time::encode(QDate(1, 1, 1)), -693593.0);
    EXPECT_DOUBLE_EQ(date_time::encode(QDate(9999, 12, 31)), 2958465.0);
    // A time that rounds to midnight belongs to the next day.
    EXPECT_EQ(date_time::decode(1.0 - 1e-10).date(), QDate(1899, 12, 31));
    // One day before the first valid day is refused with an error, not clamped to it.
    EXPECT_THROW(date_time::decode(-693594.0), TrptConvertError);
}

TEST(DateTime, FormatsWithTheProcessWideSettings) {
    // The fraction 0.5625 is 13.5 hours, hence 13:30.
    EXPECT_EQ(date_time::format(QStringLiteral("yyyy/mm/dd hh:nn"), 45371.5625),
              u"2024/03/20 13:30");
    EXPECT_EQ(date_time::toText(45371.0), u"2024/03/20");
    EXPECT_EQ(date_time::toText(45371.5625), u"2024/03/20 13:30:00");
    EXPECT_EQ(date_time::format(QString(), 45371.0), u"2024/03/20");

    // A copy of the fallback settings with two fields changed, so that the rest stays known.
    runtime::TFormatSettings dotted = runtime::FallbackFormatSettings();
    dotted.DateSeparator = u'.';
    dotted.ShortDateFormat = u"dd/mm/yyyy";
    // The object has to be a named local: the changed settings apply for as long as it lives and
    // must not leak into other tests.
    const runtime::ScopedFormatSettings scoped(dotted);
    // The "/" in a date format stands for the current date separator, so "dd/mm/yyyy" prints dots
    // here.
    EXPECT_EQ(date_time::toText(45371.0), u"20.03.2024");
    TrptDateTime parsed = 0;
    ASSERT_TRUE(date_time::tryParse(QStringLiteral("20.03.2024 13:30"), parsed));
    EXPECT_DOUBLE_EQ(parsed, 45371.5625);
    // Parsing follows the same settings, so a date written with slashes in year order is no longer
    // accepted.
    EXPECT_FALSE(date_time::tryParse(QStringLiteral("2024/03/20"), parsed));
}

TEST(DateTime, TwoDigitYearsFallInTheWindowAroundToday) {
    // The window depends on the current year, so the clock is held in 2026; with the real clock
    // the expected centuries would shift as years pass.
    const runtime::ScopedLocalClock clock(runtime::TSystemTime{2026, 6, 1, 0, 0, 0, 0});
    TrptDateTime parsed = 0;
    // The window starts 50 years back: 1976 to 2075.
    ASSERT_TRUE(date_time::tryParse(QStringLiteral("75/01/01"), parsed));
    // 75 and 76 lie on either side of the edge: 75 is the last year of the window and falls in
    // 2075, while 76 is the first and falls in 1976.
    EXPECT_EQ(date_time::decode(parsed).date(), QDate(2075, 1, 1));
    ASSERT_TRUE(date_time::tryParse(QStringLiteral("76/01/01"), parsed));
    EXPECT_EQ(date_time::decode(parsed).date(), QDate(1976, 1, 1));
}

struct FloatCase {
    const char* format;  // null: FloatToStr
    double value;
    const char* expected;
};

class FloatFormats : public ::testing::TestWithParam<FloatCase> {};

// A null format calls floatToText, while an empty one still goes through formatFloat, so the two
// cases are kept apart.
TEST_P(FloatFormats, Format) {
    const FloatCase& c = GetParam();
    const QString text = c.format == nullptr
                             ? number_format::floatToText(c.value)
                             : number_format::formatFloat(QString::fromUtf8(c.format), c.value);
    EXPECT_EQ(text.toStdString(), c.expected)
        << (c.format ? c.format : "FloatToStr") << " " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, FloatFormats,
    ::testing::Values(
        FloatCase{nullptr, 1.5, "1.5"}, FloatCase{nullptr, 100.0, "100"},
        FloatCase{nullptr, 1.0 / 3.0, "0.333333333333333"}, FloatCase{nullptr, 1e20, "1E20"},
        FloatCase{nullptr, 1.5e-7, "1.5E-7"}, FloatCase{nullptr, -0.0001, "-0.0001"},
        FloatCase{nullptr, std::numeric_limits<double>::infinity(), "INF"},
        FloatCase{"#,##0.00", 1234567.891, "1,234,567.89"}, FloatCase{"0.00", 0.005, "0.01"},
        FloatCase{"#.##", 0.5, ".5"}, FloatCase{"000", 7.0, "007"}, FloatCase{"0.0#", 2.0, "2.0"},
        FloatCase{"0.0#", 2.345, "2.35"}, FloatCase{"#,##0", -1234.0, "-1,234"},
        FloatCase{"0;(0);'zero'", -5.0, "(5)"}, FloatCase{"0;(0);'zero'", 0.2, "zero"},
        FloatCase{"'$'0.00' net'", 3.0, "$3.00 net"}, FloatCase{"0.00E+00", 12345.0, "1.23E+04"},
        FloatCase{"0.0E-0", 0.00042, "4.2E-4"}, FloatCase{"", 2.5, "2.5"},
        FloatCase{"0", -0.4, "0"}));

TEST(Numbers, ParsingEdges) {
    std::int64_t integer = 0;
    // The negative range reaches one further than the positive, so this magnitude is valid only
    // with its minus sign; the same digits without it are one above the maximum and are refused.
    EXPECT_TRUE(number_format::tryParseInt64(QStringLiteral("-9223372036854775808"), integer));
    EXPECT_EQ(integer, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(number_format::tryParseInt64(QStringLiteral("9223372036854775808"), integer));
    EXPECT_FALSE(number_format::tryParseInt64(QStringLiteral("-"), integer));
    EXPECT_FALSE(number_format::tryParseInt64(QStringLiteral("1 2"), integer));
    EXPECT_FALSE(number_format::tryParseInt64(QStringLiteral("۱۲"), integer));  // Latin digits only
    double number = 0;
    EXPECT_FALSE(number_format::tryParseDouble(QStringLiteral("1e"), number));
    // The two ends of the range differ: a number too large is refused, but one too small to
    // represent is accepted as 0.
    EXPECT_FALSE(number_format::tryParseDouble(QStringLiteral("1e999"), number));
    EXPECT_TRUE(number_format::tryParseDouble(QStringLiteral("1e-999"), number));
    EXPECT_EQ(number, 0.0);
    // Text cannot bring a NaN into the calculations; the word is refused like any other bad
    // number.
    EXPECT_FALSE(number_format::tryParseDouble(QStringLiteral("nan"), number));
    EXPECT_TRUE(number_format::tryParseDouble(QStringLiteral(".5"), number));
    EXPECT_DOUBLE_EQ(number, 0.5);
    // Settings passed as an argument decide on the separator for that call alone. With a comma
    // set, the point is no longer accepted as an alternative.
    TrptFormatSettings comma;
    comma.DecimalSeparator = u',';
    EXPECT_TRUE(number_format::tryParseDouble(QStringLiteral("1,5"), number, comma));
    EXPECT_DOUBLE_EQ(number, 1.5);
    EXPECT_FALSE(number_format::tryParseDouble(QStringLiteral("1.5"), number, comma));
}

}  // namespace
}  // namespace report_engine
