/*
 * Function headers are parsed into a name, typed parameters, defaults and an optional result type,
 * and handlers are then registered under such headers in function libraries. Calls reach a handler
 * either through call() on the library or through a parsed expression, which asks its context's
 * functions() for the library to use. On the way, arguments are converted to the declared types
 * and missing ones are filled from the defaults. Handlers and contexts hold references to locals
 * of their test, so these locals have to outlive the calls. One test adds a function to the
 * process-wide library; the other registrations go into libraries local to their tests.
 */
#include "report_engine/script/function_library.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/expression.h"
#include "report_engine/script/function_signature.h"
#include "report_engine/script/script_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace report_engine {
namespace {

using Type = TrptParamType;

// One row of the signature table. The result field is compared only when hasResult is true, so a
// procedure row can put any type there.
struct SignatureCase {
    const char* text;
    const char* name;
    std::vector<std::pair<const char*, Type>> parameters;
    bool hasResult;
    Type result;
};

class Signatures : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signatures, Parse) {
    const SignatureCase& c = GetParam();
    const TrptFunctionSignature signature = TrptFunctionSignature::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(signature.Name.toStdString(), c.name);
    // This has to be a fatal check: the loop below indexes the parsed parameters with the expected
    // count and would run past their end if fewer were parsed.
    ASSERT_EQ(signature.Parameters.size(), static_cast<qsizetype>(c.parameters.size()));
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
        EXPECT_EQ(signature.Parameters[static_cast<qsizetype>(i)].Name.toStdString(),
                  c.parameters[i].first);
        EXPECT_EQ(signature.Parameters[static_cast<qsizetype>(i)].Type, c.parameters[i].second);
    }
    EXPECT_EQ(signature.HasResult, c.hasResult);
    if (c.hasResult) {
        EXPECT_EQ(signature.ResultType, c.result);
    }
}

// The rows fix how headers are split: "AYear, AMonth: Word" gives two parameters of the same type,
// an empty "()" gives none, and keywords and type names match in either case. The words const, var
// and out and a trailing semicolon are accepted without becoming part of a name, so "var B, C:
// boolean" yields plain B and C. The Pad row shows only that a default does not disturb the name
// and type; its value goes unchecked here.
INSTANTIATE_TEST_SUITE_P(
    Script, Signatures,
    ::testing::Values(
        SignatureCase{"function PersianDaysInAMonth(AYear, AMonth: Word): Integer",
                      "PersianDaysInAMonth",
                      {{"AYear", Type::Word}, {"AMonth", Type::Word}},
                      true,
                      Type::Integer},
        SignatureCase{"function PersianToday: String", "PersianToday", {}, true, Type::String},
        SignatureCase{"function PersianFormatDateTime(Format: String; DateTime: TDateTime): String",
                      "PersianFormatDateTime",
                      {{"Format", Type::String}, {"DateTime", Type::TDateTime}},
                      true,
                      Type::String},
        SignatureCase{"function PersianNumber2Str(Number: Int64): String",
                      "PersianNumber2Str",
                      {{"Number", Type::Int64}},
                      true,
                      Type::String},
        SignatureCase{
            "  FUNCTION f ( const A : double ; var B, C: boolean ; out D: variant ) : "
            "tdatetime ; ",
            "f",
            {{"A", Type::Double}, {"B", Type::Boolean}, {"C", Type::Boolean}, {"D", Type::Variant}},
            true,
            Type::TDateTime},
        SignatureCase{"procedure Beep()", "Beep", {}, false, Type::Variant},
        SignatureCase{"function Pad(S: String; N: Integer = 10): String",
                      "Pad",
                      {{"S", Type::String}, {"N", Type::Integer}},
                      true,
                      Type::String}));

TEST(Script, SignatureDefaults) {
    // Inside a quoted default a doubled quote stands for one quote, so 'x''y' becomes the three
    // characters x'y.
    const auto signature = TrptFunctionSignature::parse(
        QStringLiteral("function F(A: Int64; B: String = 'x''y'; C: Boolean = True): Variant"));
    // Only A lacks a default, so a call needs one argument at least; B and C can be left out.
    EXPECT_EQ(signature.requiredCount(), 1);
    EXPECT_EQ(signature.Parameters[1].Default, TrptValue(u"x'y"));
    EXPECT_EQ(signature.Parameters[2].Default, TrptValue(true));
}

// The message is matched as a part of the error text, which leaves the parser free to add details
// around it.
struct BadSignature {
    const char* text;
    const char* message;
};

class BadSignatures : public ::testing::TestWithParam<BadSignature> {};

// Only TrptParseError is caught, so a header refused with another exception type fails the test as
// well.
TEST_P(BadSignatures, AreRefused) {
    const BadSignature& c = GetParam();
    try {
        TrptFunctionSignature::parse(QString::fromUtf8(c.text));
        // Reached only when parse() returned normally; without it, a header wrongly accepted would
        // pass unnoticed.
        ADD_FAILURE() << c.text << " was accepted";
    } catch (const TrptParseError& error) {
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.message)))
            << c.text << " -> " << error.what();
    }
}

// Each header breaks one rule, and the expected text tells which check caught it. The default
// 70000 fails because Word ends at 65535, so defaults are checked against their parameter's type
// while parsing. In the last row the quote is never closed and the text runs to the end of the
// header, which is reported as unterminated text rather than as a missing parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Script, BadSignatures,
    ::testing::Values(BadSignature{"", "expected \"function\" or \"procedure\""},
                      BadSignature{"func F: Integer", "expected \"function\" or \"procedure\""},
                      BadSignature{"function F(A: Word)", "a function needs \": ResultType\""},
                      BadSignature{"function F(A: Cardinal): Integer", "unknown type \"Cardinal\""},
                      BadSignature{"function F(A, A: Word): Integer", "duplicate parameter \"A\""},
                      BadSignature{"function F(A Word): Integer", "expected \",\" or \":\""},
                      BadSignature{"function F(A: Word: Integer", "expected \";\" or \")\""},
                      BadSignature{"procedure P: Integer", "a procedure has no result type"},
                      BadSignature{"function F(A: Word = 1; B: Word): Integer",
                                   "without a default follows one with a default"},
                      BadSignature{"function F(A: Word = 70000): Integer",
                                   "out of the range of Word"},
                      BadSignature{"function F: Integer; extra", "unexpected \"extra\""},
                      BadSignature{"function F(A: String = 'open): String", "unterminated text"}));

// A library of its own, with one add-on hook, as report_functions sets up its functions.
TEST(Script, RegisteredFunctionGetsUpperNameAndConvertedArguments) {
    // Both variables are declared before the library because the handler stored in it refers to
    // them, and locals are destroyed in reverse order.
    QString seenName;
    std::vector<TrptValue> seenArguments;
    TrptFunctionLibrary library;
    // The handler is created inside the hook but runs after the hook has returned. That works
    // because its references lead to the variables of the test, not to anything local to the hook.
    library.setUp({[&](TrptFunctionLibrary& lib) {
        // A failed ASSERT leaves only this lambda, not the whole test, so the calls below would
        // still run and fail on their own.
        ASSERT_TRUE(lib.registerFunction(
            QStringLiteral("function PersianDaysInAMonth(AYear, AMonth: Word): Integer"),
            QStringLiteral("ctMine"), QString(),
            [&](const QString& name, const std::vector<TrptValue>& arguments) {
                seenName = name;
                seenArguments = arguments;
                // Only month 12 gives 30, so the expected 30 below shows that the second argument
                // reached the handler as the number 12.
                return TrptValue(arguments[1].toInt() == 12 ? 30 : 31);
            }));
    }});

    // The name is looked up without regard to case, and neither argument has the declared type
    // yet: the text "1403" and the real 12.0 both have to become Word values.
    EXPECT_EQ(
        library.call(QStringLiteral("persiandaysinamonth"), {TrptValue(u"1403"), TrptValue(12.0)}),
        TrptValue(30));
    // The handler sees the name in upper case although the call was written in lower case, so a
    // handler that compares names has to compare with the upper-case form.
    EXPECT_EQ(seenName, u"PERSIANDAYSINAMONTH");
    ASSERT_EQ(seenArguments.size(), 2u);
    EXPECT_EQ(seenArguments[0], TrptValue(1403));  // Word arrives as an integer
    EXPECT_EQ(seenArguments[1], TrptValue(12));

    try {
        // Conversion fails before the handler can run. The message names the function, the
        // argument counted from 1, its parameter name and the permitted range.
        library.call(QStringLiteral("PersianDaysInAMonth"), {TrptValue(-1), TrptValue(1)});
        ADD_FAILURE() << "a negative Word was accepted";
    } catch (const TrptConvertError& error) {
        EXPECT_EQ(error.message(),
                  u"PersianDaysInAMonth, argument 1 (AYear): the number -1 is out of the range of "
                  u"Word (0 to 65535)");
    }

    // The add-on's functions come after the engine's own and before IIF and the aggregates.
    const QStringList& names = library.names();
    // indexOf gives -1 for an absent name. If the add-on were missing, the first check below would
    // fail, since -1 is not greater than any index or than another -1.
    const qsizetype addOn = names.indexOf(QStringLiteral("PERSIANDAYSINAMONTH"));
    EXPECT_GT(addOn, names.indexOf(QStringLiteral("TIME")));
    EXPECT_LT(addOn, names.indexOf(QStringLiteral("IIF")));
    EXPECT_LT(names.indexOf(QStringLiteral("IIF")), names.indexOf(QStringLiteral("SUM")));
    // The second argument of registerFunction comes back as the Category of the entry.
    EXPECT_EQ(library.find(QStringLiteral("PersianDaysInAMonth"))->Category, u"ctMine");
}

// A refused registration is reported by the return value and the optional error text, not by an
// exception, so callers that ignore the result lose the function silently.
TEST(Script, BadRegistrationsAreRefusedWithTheReason) {
    TrptFunctionLibrary library;
    QString error;
    EXPECT_FALSE(library.registerFunction(
        QStringLiteral("function F(A: Byte): Integer"), QStringLiteral("ctMine"), QString(),
        [](const QString&, const std::vector<TrptValue>&) { return TrptValue(); }, &error));
    EXPECT_TRUE(error.contains(u"unknown type \"Byte\"")) << error.toStdString();
    // The header is valid here; the null handler alone is the reason for the refusal.
    EXPECT_FALSE(library.registerFunction(QStringLiteral("function F: Integer"),
                                          QStringLiteral("ctMine"), QString(), nullptr, &error));
    // Both refused headers named F, so finding nothing shows that neither attempt left a half-made
    // entry behind.
    EXPECT_EQ(library.find(QStringLiteral("F")), nullptr);
}

// A context whose functions are those of one library of the test's own.
class LibraryContext : public TrptBasicContext {
public:
    // Only a reference is kept, so the library must outlive the context. In return, functions
    // registered after the context was built are visible through it.
    explicit LibraryContext(const TrptFunctionLibrary& library) : m_library(library) {}
    // Evaluation gets its functions through this override; a plain TrptBasicContext uses the
    // process-wide library instead.
    const TrptFunctionLibrary& functions() const override { return m_library; }

private:
    const TrptFunctionLibrary& m_library;
};

TEST(Script, HandlerErrorsReachTheExpression) {
    TrptFunctionLibrary library;
    library.registerFunction(
        QStringLiteral("function Fail(S: String): Integer"), QStringLiteral("ctMine"), QString(),
        [](const QString&, const std::vector<TrptValue>& arguments) -> TrptValue {
            // A standard exception, not one of the script's own types. The expected text "Fail:
            // out of range" shows that it is still turned into an evaluation error, with the
            // function name put before its message.
            throw std::range_error(arguments[0].toText().toStdString());
        });
    LibraryContext context(library);
    TrptValue value;
    QString error;
    // tryEvaluate reports the failure as false plus a text, so the handler's exception does not
    // escape to the caller.
    EXPECT_FALSE(TrptExpression::parse(QStringLiteral("Fail('out of range')"))
                     ->tryEvaluate(context, value, error));
    EXPECT_EQ(error, u"Fail: out of range");
}

// Arguments are converted where they lie when the caller gives them up, and copied first when it
// keeps them; left-out parameters get their defaults either way.
TEST(Script, CallsConvertTheirArgumentsAndAddTheDefaults) {
    // One entry for each handler run, in the order of the runs. The handler copies its arguments
    // here so that they can be examined after the call.
    std::vector<std::vector<TrptValue>> seen;
    TrptFunctionLibrary library;
    ASSERT_TRUE(library.registerFunction(
        QStringLiteral("function Pad(N: Integer; Fill: String = '*'; Width: Integer = 3): String"),
        QStringLiteral("ctMine"), QString(),
        [&](const QString&, const std::vector<TrptValue>& arguments) {
            seen.push_back(arguments);
            // Padding goes on the left up to the width: "7" with fill "0" and the default width 3
            // becomes "007". The fill has to hold at least one character because at(0) reads the
            // first.
            return TrptValue(arguments[0].toText().rightJustified(arguments[2].toInt(),
                                                                  arguments[1].toText().at(0)));
        }));
    LibraryContext context(library);

    // The caller keeps this vector, so the call may neither convert its texts in place nor append
    // the missing Width to it; the comparison after the call checks both.
    const std::vector<TrptValue> kept{TrptValue(u"7"), TrptValue(u"0")};
    EXPECT_EQ(library.call(QStringLiteral("Pad"), kept), TrptValue(u"007"));
    EXPECT_EQ(kept, (std::vector<TrptValue>{TrptValue(u"7"), TrptValue(u"0")}));
    // An entry found once can be passed to call() directly, which must give the same result as
    // calling by name and must also leave the caller's arguments alone.
    const TrptFunctionInfo* pad = library.find(QStringLiteral("Pad"));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(library.call(*pad, kept), TrptValue(u"007"));
    EXPECT_EQ(kept[0], TrptValue(u"7"));

    struct Case {
        const char* Expression;
        const char* Printed;
    };
    // In the third row 1.6 rounds to 2 and the text '5' becomes the width 5, which gives four dots
    // and a 2. In the last row the inner call returns the text "03"; the outer one converts it to
    // the integer 3, so the zero is lost and the result is "##3".
    const Case cases[] = {
        {"Pad('42')", "*42"},
        {"Pad(5, '-')", "--5"},
        {"Pad(1.6, '.', '5')", "....2"},
        {"Pad(Pad(3, '0', 2), '#')", "##3"},
    };
    for (const Case& c : cases) {
        // Parsed once, outside the rounds, so that anything a call changed in the expression would
        // show up in the next round.
        const auto expression = TrptExpression::parse(QString::fromUtf8(c.Expression));
        // Evaluated again, as every row does: each call starts from its own arguments.
        for (int round = 0; round < 3; ++round) {
            seen.clear();
            EXPECT_EQ(expression->evaluate(context), TrptValue(QString::fromUtf8(c.Printed)))
                << c.Expression;
            ASSERT_FALSE(seen.empty());
            // Arguments are evaluated before the call they belong to, so in the nested case the
            // inner Pad is recorded first and the last entry is the outer one.
            const std::vector<TrptValue>& outer = seen.back();
            // The size has to be 3 in every round; defaults appended to the expression's own
            // arguments would make the list grow from round to round.
            ASSERT_EQ(outer.size(), 3u) << c.Expression << " round " << round;
            // The types are checked apart from the printed text, because an argument left as text
            // could print just the same.
            EXPECT_EQ(outer[0].type(), TrptValue::Type::Integer) << c.Expression;
            EXPECT_EQ(outer[1].type(), TrptValue::Type::Text) << c.Expression;
            EXPECT_EQ(outer[2].type(), TrptValue::Type::Integer) << c.Expression;
        }
    }
}

TEST(Script, GlobalLibraryRunsHooksAddedLate) {
    // The global library may already be set up by another test; the hook then runs at once.
    TrptFunctionLibrary::addSetupHook([](TrptFunctionLibrary& library) {
        // This goes into the process-wide library and the test does not take it out again, so
        // other tests in the same program should not use the name AddOnAnswer.
        library.registerFunction(
            QStringLiteral("function AddOnAnswer: Integer"), QStringLiteral("ctMine"), QString(),
            [](const QString&, const std::vector<TrptValue>&) { return TrptValue(42); });
    });
    TrptBasicContext context;
    // A function without parameters can be called without parentheses, even inside a larger
    // expression: 42 + 1 gives 43.
    EXPECT_EQ(TrptExpression::parse(QStringLiteral("AddOnAnswer + 1"))->evaluate(context),
              TrptValue(43));
}

// Calls are resolved once, but always in the library they are evaluated in and as it stands:
// a function registered, or registered again, after the expression was parsed is the one called.
TEST(Script, ResolvedCallsFollowTheLibraryAndItsChanges) {
    TrptFunctionLibrary library;
    // Registers Scaled with a new factor; a second registration under the same name succeeds and
    // replaces the first. The factor is captured by value because the handler lives on in the
    // library after this lambda has returned.
    auto times = [&](int factor) {
        ASSERT_TRUE(library.registerFunction(
            QStringLiteral("function Scaled(X: Integer): Integer"), QStringLiteral("ctMine"),
            QString(), [factor](const QString&, const std::vector<TrptValue>& arguments) {
                return TrptValue(arguments[0].toInt() * factor);
            }));
    };
    class Context : public TrptBasicContext {
    public:
        explicit Context(const TrptFunctionLibrary& library) : m_library(library) {}
        const TrptFunctionLibrary& functions() const override { return m_library; }

    private:
        const TrptFunctionLibrary& m_library;
    } own(library);
    TrptBasicContext global;

    // Parsing succeeds although neither name is registered yet; an unknown function is an error
    // only on evaluation.
    const auto call = TrptExpression::parse(QStringLiteral("Scaled(3)"));
    const auto name = TrptExpression::parse(QStringLiteral("Answer"));
    TrptValue value;
    QString error;
    EXPECT_FALSE(call->tryEvaluate(own, value, error));
    EXPECT_TRUE(error.contains(u"unknown function Scaled")) << error.toStdString();
    times(2);
    // The same expression failed just before, so a failed lookup must not be remembered: 3 * 2
    // gives 6 now, and 3 * 3 gives 9 after the next registration.
    EXPECT_EQ(call->evaluate(own), TrptValue(6));
    times(3);
    EXPECT_EQ(call->evaluate(own), TrptValue(9));
    // The process-wide library has no such function, whatever the other one has.
    EXPECT_FALSE(call->tryEvaluate(global, value, error));
    // Evaluating in the other library in between must neither reuse this library's handler there
    // nor spoil the call here.
    EXPECT_EQ(call->evaluate(own), TrptValue(9));

    // The same rule for a name without parentheses, which is unknown at first and becomes a
    // function call once Answer is registered.
    EXPECT_FALSE(name->tryEvaluate(own, value, error));
    ASSERT_TRUE(library.registerFunction(
        QStringLiteral("function Answer: Integer"), QStringLiteral("ctMine"), QString(),
        [](const QString&, const std::vector<TrptValue>&) { return TrptValue(42); }));
    EXPECT_EQ(name->evaluate(own), TrptValue(42));
}

struct BuiltinCase {
    const char* expression;
    TrptValue expected;
};

class Builtins : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(Builtins, Evaluate) {
    TrptBasicContext context;
    const BuiltinCase& c = GetParam();
    const TrptValue value =
        TrptExpression::parse(QString::fromUtf8(c.expression))->evaluate(context);
    EXPECT_EQ(value, c.expected) << c.expression << " gave " << toDebugText(value).toStdString();
}

// Positions count from 1 and Pos gives 0 when nothing is found, also for an empty search text.
// Copy cuts its range to the text: a start of 0 still gives "ab", a count of 99 stops at the end,
// and a negative count gives nothing. In the date rows 45371 is the day 2024-03-20 and the
// fraction 0.75 is 18 of 24 hours; "nn" prints the minutes, as "mm" is the month.
INSTANTIATE_TEST_SUITE_P(
    Script, Builtins,
    ::testing::Values(
        BuiltinCase{"StrToInt(' 42')", TrptValue(42)},
        BuiltinCase{"StrToInt('-$10')", TrptValue(-16)},
        BuiltinCase{"IntToStr(-7)", TrptValue(u"-7")},
        BuiltinCase{"IntToStr('12')", TrptValue(u"12")},
        BuiltinCase{"FloatToStr(2.50)", TrptValue(u"2.5")},
        BuiltinCase{"FormatFloat('0.00', 3)", TrptValue(u"3.00")},
        BuiltinCase{"StrToFloat('2.5e1')", TrptValue(25.0)},
        BuiltinCase{"Copy('abcdef', 2, 3)", TrptValue(u"bcd")},
        BuiltinCase{"Copy('abc', 0, 2)", TrptValue(u"ab")},
        BuiltinCase{"Copy('abc', 3, 99)", TrptValue(u"c")},
        BuiltinCase{"Copy('abc', 4, 1)", TrptValue(u"")},
        BuiltinCase{"Copy('abc', 1, -1)", TrptValue(u"")},
        BuiltinCase{"Pos('c', 'abcabc')", TrptValue(3)},
        BuiltinCase{"Pos('x', 'abc')", TrptValue(0)}, BuiltinCase{"Pos('', 'abc')", TrptValue(0)},
        BuiltinCase{"Length('نام پست')", TrptValue(7)}, BuiltinCase{"Length(12345)", TrptValue(5)},
        BuiltinCase{"UpperCase('abc')", TrptValue(u"ABC")},
        BuiltinCase{"LowerCase('ÄB')", TrptValue(u"äb")},
        BuiltinCase{"Trim(#9' a b '#13#10)", TrptValue(u"a b")},
        BuiltinCase{"IIF(2 > 1, 'yes', 'no')", TrptValue(u"yes")},
        BuiltinCase{"FormatDateTime('yyyy-mm-dd hh:nn', 45371.75)", TrptValue(u"2024-03-20 18:00")},
        BuiltinCase{"FormatDateTime('dd/mm/yyyy', '2024/03/20')", TrptValue(u"20/03/2024")},
        BuiltinCase{"DateToStr(45371.75)", TrptValue(u"2024/03/20")},
        BuiltinCase{"TimeToStr(45371.75)", TrptValue(u"18:00:00")}));

TEST(Script, NowDateAndTimeReadTheLibraryClock) {
    TrptFunctionLibrary library;
    library.setUp({});
    // The fixed clock makes the results exact. Now returns its full value, Date the whole days
    // 45371 and Time the fraction 0.75, each as a date-time and not as a plain number.
    library.setClock([] { return 45371.75; });
    EXPECT_EQ(library.call(QStringLiteral("Now"), {}), TrptValue::fromDateTime(45371.75));
    EXPECT_EQ(library.call(QStringLiteral("Date"), {}), TrptValue::fromDateTime(45371.0));
    EXPECT_EQ(library.call(QStringLiteral("Time"), {}), TrptValue::fromDateTime(0.75));
}

}  // namespace
}  // namespace report_engine
