/*
 * Memo texts mix literal text with expressions in square brackets; they are parsed once and then
 * evaluated against a context that holds the current row. Aggregates inside the brackets keep a
 * running state: they are fed row by row through the pointers from aggregates(), read when the
 * text is evaluated, and cleared by reset() before another group. The tests cover the expansion,
 * the error positions and this accumulate, evaluate and reset cycle.
 */
#include "report_engine/script/memo_text.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/script_error.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

// Max_Out_Date and Auto are null on purpose: the first has to print as nothing, the second has to
// count as 0 in StrToInt.
TrptBasicContext rowContext() {
    TrptBasicContext context;
    const QString q = QStringLiteral("ADOQuery1");
    context.setField(q, QStringLiteral("ActivePost"), TrptValue(u"پست ۱"), TrptFieldKind::Text);
    context.setField(q, QStringLiteral("Min_Out_Date"), TrptValue(u"1402/01/05"),
                     TrptFieldKind::Text);
    context.setField(q, QStringLiteral("Max_Out_Date"), TrptValue(), TrptFieldKind::Text);
    context.setField(q, QStringLiteral("Man"), TrptValue(3), TrptFieldKind::Integer);
    context.setField(q, QStringLiteral("Auto"), TrptValue(), TrptFieldKind::Integer);
    context.Line = 12;
    return context;
}

struct TextCase {
    const char16_t* text;
    const char16_t* printed;
};

class MemoTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(MemoTexts, ExpandTheirExpressions) {
    TrptBasicContext context = rowContext();
    const TrptMemoText text = TrptMemoText::parse(QString::fromUtf16(GetParam().text));
    EXPECT_EQ(text.evaluate(context), QString::fromUtf16(GetParam().printed));
}

// Text outside brackets, line breaks included, is copied unchanged. In the last row the quoted
// brackets do not end the expression: Copy takes one "[" and the two Line values follow, which
// gives "[1212".
INSTANTIATE_TEST_SUITE_P(
    Script, MemoTexts,
    ::testing::Values(
        TextCase{u"نام پست :[ADOQuery1.\"ActivePost\"]", u"نام پست :پست ۱"},
        TextCase{u"[Line]", u"12"},
        TextCase{u"[ADOQuery1.\"Min_Out_Date\"]\r\n[ADOQuery1.\"Max_Out_Date\"]",
                 u"1402/01/05\r\n"},
        TextCase{u"[StrToInt(<ADOQuery1.\"Auto\">)]", u"0"},
        TextCase{u"[StrToInt(<ADOQuery1.\"Auto\">)+StrToInt(<ADOQuery1.\"Man\">)]", u"3"},
        TextCase{u"R-IMS-F-314/00", u"R-IMS-F-314/00"}, TextCase{u"", u""},
        TextCase{u"a ] b", u"a ] b"},                     // a lone "]" is text
        TextCase{u"[IIF(1 > 0, '[x]', ']')]!", u"[x]!"},  // brackets in quotes do not count
        TextCase{u"[Copy('[[', 1, 1)][Line][Line]", u"[1212"}));

TEST(Script, MemoTextErrorsGivePositionsInTheWholeText) {
    try {
        TrptMemoText::parse(QStringLiteral("ab [Line"));
        ADD_FAILURE() << "accepted";
    } catch (const TrptParseError& error) {
        // Counted from 0 in the whole text, this is the opening bracket after "ab ", not an offset
        // inside the expression.
        EXPECT_EQ(error.position(), 3);
        EXPECT_TRUE(error.message().contains(u"has no closing")) << error.what();
    }
    try {
        TrptMemoText::parse(QStringLiteral("ab [1 +]"));
        ADD_FAILURE() << "accepted";
    } catch (const TrptParseError& error) {
        EXPECT_EQ(error.position(), 7);  // the "]" where a value was expected
        EXPECT_TRUE(error.message().startsWith(u"[1 +]: expected a value")) << error.what();
    }
    // Brackets holding nothing but a space are an error, not an empty value.
    EXPECT_THROW(TrptMemoText::parse(QStringLiteral("x [ ] y")), TrptParseError);
    // Brackets nest only to find where an expression ends; inside, they are no syntax.
    EXPECT_THROW(TrptMemoText::parse(QStringLiteral("[ [Line] ]")), TrptParseError);
}

TEST(Script, AggregatesAccumulateOverTheRowsOfTheirBand) {
    const TrptMemoText footer = TrptMemoText::parse(QStringLiteral(
        "[SUM(<Q.\"N\">, MasterData1)] [AVG(<Q.\"N\">)] [MIN(<Q.\"N\">)] [MAX(<Q.\"N\">)] "
        "[COUNT(MasterData1)] [SUM(<Q.\"X\">)]"));
    // The pointers refer to the aggregates that footer evaluates, in the order of the text, so
    // footer must stay alive while they are used.
    const std::vector<TrptAggregate*> aggregates = footer.aggregates();
    ASSERT_EQ(aggregates.size(), 6u);
    EXPECT_EQ(aggregates[0]->band(), u"MasterData1");
    EXPECT_EQ(aggregates[0]->kind(), TrptAggregate::Kind::Sum);
    EXPECT_TRUE(aggregates[1]->band().isEmpty());
    EXPECT_EQ(aggregates[4]->kind(), TrptAggregate::Kind::Count);

    TrptBasicContext context;
    context.ConvertNulls = false;  // so that NULL rows are skipped, not counted as 0
    const TrptValue ns[] = {TrptValue(4), TrptValue(), TrptValue(-2), TrptValue(10)};
    const TrptValue xs[] = {TrptValue(0.5), TrptValue(0.25), TrptValue(1), TrptValue()};
    // The context holds one row at a time, so every aggregate has to take its value before the
    // next row overwrites the fields.
    for (std::size_t row = 0; row < std::size(ns); ++row) {
        context.setField(QStringLiteral("Q"), QStringLiteral("N"), ns[row], TrptFieldKind::Integer);
        context.setField(QStringLiteral("Q"), QStringLiteral("X"), xs[row], TrptFieldKind::Float);
        for (TrptAggregate* aggregate : aggregates) {
            aggregate->accumulate(context);
        }
    }
    // N holds 4, null, -2 and 10: the sum is 12 and the average 12 / 3 = 4, as the null row is
    // left out, while COUNT includes it and gives 4. X adds up to 0.5 + 0.25 + 1 = 1.75.
    EXPECT_EQ(footer.evaluate(context), u"12 4 -2 10 4 1.75");
    EXPECT_EQ(aggregates[0]->result(), TrptValue(12));  // integers stay integers

    // Clearing the state is enough to start a new group; the text need not be parsed again.
    for (TrptAggregate* aggregate : aggregates) {
        aggregate->reset();
    }
    // A group without rows: SUM, AVG and COUNT give 0, MIN and MAX nothing.
    EXPECT_EQ(footer.evaluate(context), u"0 0   0 0");
}

}  // namespace
}  // namespace report_engine
