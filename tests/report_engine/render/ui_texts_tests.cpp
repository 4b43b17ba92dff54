/*
 * Checks a table of interface texts read from lines of the form key=value: how entries are parsed
 * and looked up with a fallback, how bad lines are reported, and that the shared instance comes
 * already filled.
 */
#include "report_engine/resources/ui_texts.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

TEST(UiTexts, ParsesEntriesWithEscapesAndReportsBadLines) {
    TrptUiTexts texts;
    EXPECT_FALSE(
        texts.parse(QStringLiteral("\uFEFF# comment\n"
                                   "\n"
                                   "Print = چاپ\r\n"
                                   "Two=first\\nsecond\\tend \\\\n\n"
                                   "no equals sign\n"
                                   "=no key\n"
                                   "Empty=\n")));
    const QStringList errors = texts.errorString().split(u'\n');
    EXPECT_EQ(texts.text(QStringLiteral("Print"), QStringLiteral("Print")), QStringLiteral("چاپ"));
    // Past the C++ escaping, the value ends in two backslashes and an n. The pair gives one
    // backslash and the n stays a letter, so escapes have to be read from left to right.
    EXPECT_EQ(texts.text(QStringLiteral("Two"), {}), QStringLiteral("first\nsecond\tend \\n"));
    EXPECT_TRUE(texts.has(QStringLiteral("Empty")));
    EXPECT_EQ(texts.text(QStringLiteral("Missing"), QStringLiteral("English")),
              QStringLiteral("English"));
    // Line numbers count from 1 and include the comment and the blank line, which makes the line
    // without an equals sign number 5. The size is asserted first because the indexing below needs
    // both entries.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("line 5:")));
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("line 6:")));
}

TEST(UiTexts, AGoodParseAfterABadOneReportsNoError) {
    TrptUiTexts texts;
    EXPECT_FALSE(texts.parse(QStringLiteral("bad\nA=1\n")));
    EXPECT_FALSE(texts.errorString().isEmpty());
    EXPECT_TRUE(texts.parse(QStringLiteral("# only good lines\nB=2\n")));
    EXPECT_TRUE(texts.errorString().isEmpty()) << texts.errorString().toStdString();
    // Both parses kept their good lines.
    EXPECT_EQ(texts.text(QStringLiteral("A"), {}), QStringLiteral("1"));
    EXPECT_EQ(texts.text(QStringLiteral("B"), {}), QStringLiteral("2"));
}

TEST(UiTexts, TheEmbeddedPersianSetIsLoaded) {
    // Spelled as code points below, the yeh is U+064A, which compares unequal to the similar
    // Persian yeh U+06CC.
    const TrptUiTexts& texts = TrptUiTexts::instance();
    // The printer name of the templates, with its Arabic yeh.
    EXPECT_EQ(texts.text(QStringLiteral("DefaultPrinter"), {}),
              QString::fromUtf16(u"\u067E\u064A\u0634 \u0641\u0631\u0636"));
    EXPECT_EQ(texts.text(QStringLiteral("PreviewClose"), QStringLiteral("Close")),
              QStringLiteral("بستن"));
}

}  // namespace
}  // namespace report_engine
