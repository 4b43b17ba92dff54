/*
 * Runs script expressions from text to value and checks the result, or the message of the failure.
 * An expression is first parsed into an object and then evaluated against a context, which
 * supplies fields, variables and the settings for NULLs and division by zero. Two tables of cases
 * share one row of sample data: one lists values, the other failing expressions. The tests after
 * them cover variable lookup by name, the two settings and the limit on nesting.
 */
#include "report_engine/script/expression.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/date_time.h"
#include "report_engine/script/memo_text.h"
#include "report_engine/script/script_error.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

// One row of ADOQuery1 as the breaker report sees it, with NULLs of several field kinds.
class RowContext : public TrptBasicContext {
public:
    // With its default settings the context turns a NULL field into the empty value of its kind:
    // Auto reads as 0, Cnt1 as empty text, Ok as False and Min_Out_Date as 0. The kind given here
    // decides the result, since the stored value is null in all four.
    RowContext() {
        const QString q = QStringLiteral("ADOQuery1");
        setField(q, QStringLiteral("Name"), TrptValue(u"بریکر ۱"), TrptFieldKind::Text);
        setField(q, QStringLiteral("Man"), TrptValue(5), TrptFieldKind::Integer);
        setField(q, QStringLiteral("Auto"), TrptValue(), TrptFieldKind::Integer);
        setField(q, QStringLiteral("Cnt1"), TrptValue(), TrptFieldKind::Text);
        setField(q, QStringLiteral("Ok"), TrptValue(), TrptFieldKind::Boolean);
        setField(q, QStringLiteral("Min_Out_Date"), TrptValue(), TrptFieldKind::DateTime);
        setField(q, QStringLiteral("Rate"), TrptValue(2.5), TrptFieldKind::Float);
        Line = 7;
        Page = 2;
        TotalPages = 3;
        // The whole part is the day and the fraction the time of day, 0.75 of 24 hours being
        // 18:00. The cases expect Date to give 45371.0 and Time to give 0.75.
        Now = 45371.75;  // 2024-03-20 18:00
    }
};

struct Case {
    const char* expression;
    TrptValue expected;
};

class Expressions : public ::testing::TestWithParam<Case> {};

TEST_P(Expressions, EvaluateToTheirValue) {
    const Case& c = GetParam();
    RowContext context;
    const auto expression = TrptExpression::parse(QString::fromUtf8(c.expression));
    const TrptValue value = expression->evaluate(context);
    EXPECT_EQ(value, c.expected) << c.expression << " gave " << toDebugText(value).toStdString()
                                 << ", expected " << toDebugText(c.expected).toStdString();
}

// Some results depend on the kinds of the operands. Plus joins when one side is text, so 1 + '2'
// gives the text 12, while '3' * 2 converts and gives 6. A whole number past the 64-bit limit
// becomes floating point instead of wrapping. The literal Null stays null through Null + 1, unlike
// a NULL field, which is converted first. On whole numbers the logic words work on bits: 6 and 3
// is 2. In <Line>>=8 the first > closes the name and >= remains. In the IIF case Auto reads as 0,
// so evaluating the other branch would fail.
INSTANTIATE_TEST_SUITE_P(
    Script, Expressions,
    ::testing::Values(
        // literals
        Case{"12", TrptValue(12)}, Case{"1.5", TrptValue(1.5)}, Case{"2E3", TrptValue(2000.0)},
        Case{"$FF", TrptValue(255)}, Case{"'it''s'", TrptValue(u"it's")},
        Case{"'a'#13#10'b'", TrptValue(u"a\r\nb")}, Case{"''", TrptValue(u"")},
        Case{"True", TrptValue(true)}, Case{"null", TrptValue()},
        Case{"9223372036854775807", TrptValue(9223372036854775807LL)},
        Case{"9223372036854775808", TrptValue(9223372036854775808.0)},
        // fields in both forms, NULL by field kind
        Case{"ADOQuery1.\"Man\"", TrptValue(5)}, Case{"<ADOQuery1.\"Man\">", TrptValue(5)},
        Case{"<adoquery1.\"MAN\">", TrptValue(5)}, Case{"ADOQuery1.Man", TrptValue(5)},
        Case{"<ADOQuery1.\"Auto\">", TrptValue(0)}, Case{"<ADOQuery1.\"Cnt1\">", TrptValue(u"")},
        Case{"<ADOQuery1.\"Ok\">", TrptValue(false)},
        Case{"<ADOQuery1.\"Min_Out_Date\">", TrptValue(0)},
        Case{"StrToInt(<ADOQuery1.\"Auto\">)+StrToInt(<ADOQuery1.\"Man\">)", TrptValue(5)},
        Case{"StrToInt(<ADOQuery1.\"Man\">)", TrptValue(5)},
        // variables
        Case{"Line", TrptValue(7)}, Case{"<Line>", TrptValue(7)}, Case{"Page", TrptValue(2)},
        Case{"TotalPages", TrptValue(3)}, Case{"Date", TrptValue::fromDateTime(45371.0)},
        Case{"Time", TrptValue::fromDateTime(0.75)}, Case{"<Line>=7", TrptValue(true)},
        Case{"<Line>>=8", TrptValue(false)},
        // arithmetic
        Case{"1 + 2 * 3", TrptValue(7)}, Case{"(1 + 2) * 3", TrptValue(9)},
        Case{"7 / 2", TrptValue(3.5)}, Case{"7 div 2", TrptValue(3)},
        Case{"-7 mod 3", TrptValue(-1)}, Case{"-(2 - 5)", TrptValue(3)}, Case{"--3", TrptValue(3)},
        Case{"2 * 1.5", TrptValue(3.0)},
        Case{"9223372036854775807 + 1", TrptValue(9223372036854775808.0)},
        Case{"'3' * 2", TrptValue(6)}, Case{"Null + 1", TrptValue()},
        Case{"Date + 1", TrptValue::fromDateTime(45372.0)}, Case{"Date - Date", TrptValue(0.0)},
        // text joining
        Case{"'a' + 'b'", TrptValue(u"ab")}, Case{"'n=' + 5", TrptValue(u"n=5")},
        Case{"'x' + <ADOQuery1.\"Cnt1\">", TrptValue(u"x")}, Case{"1 + '2'", TrptValue(u"12")},
        // comparison and logic; and/or bind looser than comparisons
        Case{"1 < 2", TrptValue(true)}, Case{"'b' > 'a'", TrptValue(true)},
        Case{"'10' = 10", TrptValue(true)}, Case{"'abc' <> 1", TrptValue(true)},
        Case{"2 >= 2.0", TrptValue(true)}, Case{"Null = Null", TrptValue(true)},
        Case{"Null < 1", TrptValue(false)}, Case{"1 < 2 and 3 < 2", TrptValue(false)},
        Case{"1 > 2 or not (1 > 2)", TrptValue(true)}, Case{"True xor True", TrptValue(false)},
        Case{"6 and 3", TrptValue(2)}, Case{"6 or 1", TrptValue(7)}, Case{"not 0", TrptValue(-1)},
        // short-circuit and lazy IIF keep the other side from failing
        Case{"False and (1 div 0 = 0)", TrptValue(false)},
        Case{"IIF(<ADOQuery1.\"Auto\"> = 0, 'none', 10 div <ADOQuery1.\"Auto\">)",
             TrptValue(u"none")},
        Case{"IIF(1, 'y', 'n')", TrptValue(u"y")}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

struct ErrorCase {
    const char* expression;
    const char* message;
};

class ExpressionErrors : public ::testing::TestWithParam<ErrorCase> {};

// Parsing and evaluation share one try because the table holds failures of both steps. If nothing
// is thrown the message stays empty and contains none of the wanted fragments, so the case fails.
// Only the given fragment has to appear, not the full message.
TEST_P(ExpressionErrors, FailWithAClearMessage) {
    const ErrorCase& c = GetParam();
    RowContext context;
    QString message;
    try {
        TrptExpression::parse(QString::fromUtf8(c.expression))->evaluate(context);
    } catch (const TrptScriptError& error) {
        message = error.message();
    }
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
        << c.expression << " -> \"" << message.toStdString() << "\", wanted " << c.message;
}

// Positions count from 1: in "1 2" the second number is at 3, and the end of "1 +" is reported as
// 4, one past its last character. StrToInt refuses 99999999999 although a literal may be as large
// as 9223372036854775807, so its range is narrower. Tests are named by index because expressions
// hold characters that test names may not.
INSTANTIATE_TEST_SUITE_P(
    Script, ExpressionErrors,
    ::testing::Values(
        // syntax, with positions
        ErrorCase{"1 +", "expected a value but found end of the expression at position 4"},
        ErrorCase{"(1", "expected \")\" but found end"}, ErrorCase{"'abc", "unterminated text"},
        ErrorCase{"1 2", "unexpected number at position 3"},
        ErrorCase{"<ADOQuery1.\"Man\"", "expected \">\""},
        ErrorCase{"ADOQuery1.", "expected a field name"},
        ErrorCase{"1 ? 2", "unexpected character"}, ErrorCase{"SUM", "SUM needs an expression"},
        ErrorCase{"COUNT(1)", "expected the name"}, ErrorCase{"and 1", "unexpected \"and\""},
        // evaluation
        ErrorCase{"<ADOQuery1.\"Nope\">", "unknown field ADOQuery1.\"Nope\""},
        ErrorCase{"Other.\"Man\"", "unknown field Other.\"Man\""},
        ErrorCase{"Foo", "unknown name Foo"}, ErrorCase{"Foo(1)", "unknown function Foo"},
        ErrorCase{"1 / 0", "division by zero"}, ErrorCase{"1 mod 0", "division by zero"},
        ErrorCase{"StrToInt('12a')", "'12a' is not a valid integer value"},
        ErrorCase{"StrToInt('99999999999')", "is not a valid integer value"},
        ErrorCase{"StrToFloat('1,5')", "'1,5' is not a valid floating point value"},
        ErrorCase{"Copy('abc', 1)", "Copy takes 3 argument(s), not 2"},
        ErrorCase{"'abc' * 2", "cannot convert the text \"abc\" to a number"},
        ErrorCase{"Length(1, 2)", "takes 1 argument(s)"},
        ErrorCase{"FormatDateTime('yyyy', 'soon')",
                  "FormatDateTime, argument 2 (DateTime): cannot convert the text \"soon\" to a "
                  "date-time"},
        ErrorCase{"DateToStr(1e9)", "outside the years 1 to 9999"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::to_string(info.index); });

// The standard variables and the context's own answer to their names in any letter case, as the
// names' upper-case forms match; other names are not theirs.
TEST(Script, VariablesAnswerToTheirNamesInAnyCase) {
    RowContext context;
    // These two join the standard variables. The second name has letters outside ASCII, so folding
    // case for ASCII letters alone would fail to match its upper-case form.
    context.setVariable(QStringLiteral("Limit"), TrptValue(40));
    context.setVariable(QStringLiteral("Ölçü"), TrptValue(u"metre"));
    struct Case {
        const char16_t* Name;
        TrptValue Expected;  // null: no such variable
    };
    const Case cases[] = {
        {u"Line", TrptValue(7)},
        {u"LINE", TrptValue(7)},
        {u"lInE", TrptValue(7)},
        {u"line", TrptValue(7)},
        // Dotless i is upper-cased to I: the name is LINE's.
        {u"L\u0131ne", TrptValue(7)},
        // Capital I with a dot stays itself in upper case: not LINE.
        {u"L\u0130NE", TrptValue()},
        {u"Lin", TrptValue()},
        {u"Lines", TrptValue()},
        {u"Lind", TrptValue()},
        {u"page", TrptValue(2)},
        {u"TotalPages", TrptValue(3)},
        {u"totalPAGES", TrptValue(3)},
        {u"date", TrptValue::fromDateTime(45371.0)},
        {u"TIME", TrptValue::fromDateTime(0.75)},
        {u"limit", TrptValue(40)},
        {u"LIMIT", TrptValue(40)},
        {u"Limits", TrptValue()},
        {u"ölçü", TrptValue(u"metre")},
        {u"ÖLÇÜ", TrptValue(u"metre")},
        {u"olcu", TrptValue()},
        {u"", TrptValue()},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        TrptValue value;
        const bool found = context.variable(name, value);
        // A null expectation stands for absence, so a variable that exists but holds null cannot
        // be listed in this table.
        EXPECT_EQ(found, !c.Expected.isNull()) << name.toStdString();
        if (found) {
            EXPECT_EQ(value, c.Expected) << name.toStdString();
        }
    }
    TrptBasicContext bare;
    TrptValue value;
    // Variables belong to the context they were set on: a fresh one does not know Limit, yet it
    // knows Line without any setup.
    EXPECT_FALSE(bare.variable(QStringLiteral("Limit"), value));
    EXPECT_TRUE(bare.variable(QStringLiteral("Line"), value));
}

TEST(Script, ZeroDivisionCanGiveZero) {
    RowContext context;
    // Without this setting the error table expects "division by zero" for 1 / 0. It has to cover
    // both / and div.
    context.ZeroDivisionGivesZero = true;
    EXPECT_EQ(TrptExpression::parse(QStringLiteral("5 / 0"))->evaluate(context), TrptValue(0));
    EXPECT_EQ(TrptExpression::parse(QStringLiteral("5 div 0"))->evaluate(context), TrptValue(0));
}

TEST(Script, NullsStayNullWhenConversionIsOff) {
    RowContext context;
    // The same field gives 0 in the table of values, where conversion is left on.
    context.ConvertNulls = false;
    const auto expression = TrptExpression::parse(QStringLiteral("<ADOQuery1.\"Auto\">"));
    EXPECT_TRUE(expression->evaluate(context).isNull());
    TrptValue value;
    QString error;
    // Here the failure comes back as false plus an error text, where evaluate would throw.
    EXPECT_FALSE(
        TrptExpression::parse(QStringLiteral("1 div 0"))->tryEvaluate(context, value, error));
    EXPECT_EQ(error, u"division by zero");
}

TEST(Script, DeepNestingIsRefusedNotOverflowed) {
    // Parsing has to stop at a depth limit with a parse error: a parser that calls itself for each
    // bracket could otherwise exhaust the stack, which no catch can handle.
    EXPECT_THROW(TrptExpression::parse(QString(5000, u'(') + u'1' + QString(5000, u')')),
                 TrptParseError);
    QString chain = QStringLiteral("1");
    for (int i = 0; i < 5000; ++i) {
        chain += QStringLiteral("+1");
    }
    // A long sum has no brackets, yet the limit applies to it too. It lies somewhere between the
    // 500 additions accepted below and the 5000 refused here.
    EXPECT_THROW(TrptExpression::parse(chain), TrptParseError);
    QString fine = QStringLiteral("1");
    for (int i = 0; i < 500; ++i) {
        fine += QStringLiteral("+1");
    }
    RowContext context;
    EXPECT_EQ(TrptExpression::parse(fine)->evaluate(context), TrptValue(501));
}

}  // namespace
}  // namespace report_engine
