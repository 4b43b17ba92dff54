/*
 * Checks how template mistakes and failing rows show up in a built report, and that report
 * variables stay current while it is laid out. Each test edits the fixture's template as XML text,
 * builds it over a few in-memory rows, then reads the success flag, the error list and the items
 * on the prepared pages. Planning errors are tried with one pass and with two, since a second pass
 * must neither lose nor repeat a message. Sizes are asserted before anything is indexed, so a
 * wrong count ends the test instead of reading past the end.
 */
#include "tests/report_engine/layout/layout_fixture.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

const QString Sql = QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N");

// The template of the fixture with the engine options and variables given, and one more memo in
// the data band.
QByteArray WithExtras(const QString& memoText, bool doublePass, const QString& variables = {}) {
    // The arg() call binds to the new memo's literal alone, so a percent sign in LineMemos is left
    // as it is. Escaping lets quotes and angle brackets in an expression survive inside the XML
    // attribute.
    QString xml =
        QString::fromUtf8(TemplateXml(Sql, LineMemos + QStringLiteral(R"(
      <Memo Name="Odd" Left="90" Top="0" Width="30" Height="10" Text="%1"/>)")
                                                           .arg(memoText.toHtmlEscaped())));
    // The replacement matches the opening tag literally; if the fixture spelled it differently,
    // nothing would be inserted. The variables go in as raw XML, so callers escape their
    // expressions themselves.
    xml.replace(QStringLiteral("<Report Version=\"1\">"),
                QStringLiteral("<Report Version=\"1\">\n  <EngineOptions DoublePass=\"%1\"/>%2")
                    .arg(doublePass ? QStringLiteral("True") : QStringLiteral("False"), variables));
    return xml.toUtf8();
}

// One string serves both as the failure message and for searches where the position of an error in
// the list does not matter.
QString Joined(const TrptPreparedReport& pages) {
    return pages.errors().join(u'\n');
}

// A memo text that does not parse is reported, with the memo's name, in both passes' output; the
// memo prints its text as written and the rest of the report prints.
TEST(PlanErrors, ASyntaxErrorOfAMemoReachesTheErrorList) {
    // 300 opening parentheses, a 1 and 300 closing ones: balanced, so only the depth can be at
    // fault.
    const QString deep = QStringLiteral("[") + QString(300, u'(') + QStringLiteral("1") +
                         QString(300, u')') + QStringLiteral("]");
    struct Case {
        QString Text;
        const char* Reason;
    };
    const Case cases[] = {
        {QStringLiteral("[1 +]"), ""},
        {QStringLiteral("[1 @ 2]"), ""},
        {QStringLiteral("total [1 + 2"), ""},
        {deep, "nested too deeply"},
    };
    Fixture fixture({{1, "a", 1}, {2, "b", 2}});
    for (const bool doublePass : {false, true}) {
        for (const Case& c : cases) {
            const std::string what =
                c.Text.left(20).toStdString() + (doublePass ? " (double pass)" : " (one pass)");
            // Starts as true so that the check below passes only if the build cleared it.
            bool ok = true;
            const Built built = Build(fixture, WithExtras(c.Text, doublePass), &ok);
            EXPECT_FALSE(ok) << what;
            // The memo prints for two rows, yet its syntax error must be listed once.
            ASSERT_EQ(built.Pages->errors().size(), 1)
                << what << ": " << Joined(*built.Pages).toStdString();
            const QString error = built.Pages->errors()[0];
            EXPECT_TRUE(error.startsWith(QStringLiteral("Odd: ")))
                << what << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason)))
                << what << ": " << error.toStdString();
            ASSERT_EQ(built.Pages->pageCount(), 1) << what;
            const auto odd = ItemsOf(built.Pages->page(0), QStringLiteral("Odd"));
            ASSERT_EQ(odd.size(), 2u) << what;
            EXPECT_EQ(odd[0]->Text, c.Text) << what;
            EXPECT_EQ(ItemsOf(built.Pages->page(0), QStringLiteral("LineNo")).size(), 2u) << what;
        }
    }
}

TEST(PlanErrors, VariablesAndBandsThatCannotBePlannedAreReported) {
    Fixture fixture({{1, "a", 1}});
    for (const bool doublePass : {false, true}) {
        bool ok = true;
        const Built badVariable = Build(
            fixture,
            WithExtras(
                QStringLiteral("[V]"), doublePass,
                QStringLiteral("<Variables><Variable Name=\"V\" Value=\"1 +\"/></Variables>")),
            &ok);
        EXPECT_FALSE(ok);
        const QString errors = Joined(*badVariable.Pages);
        EXPECT_TRUE(errors.contains(QStringLiteral("variable V:"))) << errors.toStdString();
        // The memo that reads it names itself.
        EXPECT_TRUE(errors.contains(QStringLiteral("Odd: "))) << errors.toStdString();

        // Puts another page header in front of the data band; the single error must name it and
        // its memo must not print.
        QString twoHeaders = QString::fromUtf8(WithExtras(QStringLiteral("x"), doublePass));
        twoHeaders.replace(QStringLiteral("<MasterData "),
                           QStringLiteral(R"(<PageHeader Name="Header2" Height="10">
      <Memo Name="Header2Text" Left="0" Top="0" Width="200" Height="10" Text="again"/>
    </PageHeader>
    <MasterData )"));
        const Built built = Build(fixture, twoHeaders.toUtf8(), &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(built.Pages->errors().size(), 1) << Joined(*built.Pages).toStdString();
        EXPECT_TRUE(built.Pages->errors()[0].contains(QStringLiteral("Header2")));
        EXPECT_TRUE(ItemsOf(built.Pages->page(0), QStringLiteral("Header2Text")).empty());
    }
}

// A counting first pass reports nothing itself; the errors of the rows still reach the list, once.
TEST(PlanErrors, RowErrorsOfADoublePassAreReportedOnce) {
    Fixture fixture({{1, "a", 1}, {2, "b", 2}});
    bool ok = true;
    // Both names, "a" and "b", fail to convert, so two failing rows must fold into one entry.
    const Built built =
        Build(fixture, WithExtras(QStringLiteral("[StrToInt(<Q.\"Name\">)]"), true), &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(built.Pages->errors().size(), 1) << Joined(*built.Pages).toStdString();
    EXPECT_TRUE(built.Pages->errors()[0].startsWith(QStringLiteral("Odd: ")));
}

// A variable read anywhere gives what its expression gives there: in every row, on every page
// and in the summary after the last row (its value is kept only while its inputs stay).
TEST(BuilderVariables, AVariableReadsAsItsExpressionWhereverItIsRead) {
    std::vector<Row> rows;
    for (int i = 1; i <= 30; ++i) {
        rows.push_back({i, "n", i % 4 == 0 ? std::optional<int>() : std::optional<int>(i * 7)});
    }
    Fixture fixture(rows);
    const QString expression = QStringLiteral("<Q.\"Cnt\"> * 2 + Line * 1000 + Page * 100000");
    const QString variables =
        QStringLiteral("<Variables><Variable Name=\"V\" Value=\"%1\"/></Variables>")
            .arg(expression.toHtmlEscaped());
    QString xml = QString::fromUtf8(
        WithExtras(QStringLiteral("[V]=[") + expression + QStringLiteral("]"), false, variables));
    // Gives the summary memo the same two-sided text. The search string must match the template's
    // escaped spelling; if it did not, the split on the equals sign below would fail.
    xml.replace(QStringLiteral("Text=\"[SUM(&lt;Q.&quot;Cnt&quot;&gt;)]\""),
                QStringLiteral("Text=\"[V]=[%1]\"").arg(expression.toHtmlEscaped()));
    bool ok = false;
    const Built built = Build(fixture, xml.toUtf8(), &ok);
    ASSERT_TRUE(ok) << Joined(*built.Pages).toStdString();
    // With a single page, Page would never change and a value kept across a page break would go
    // unnoticed.
    ASSERT_GT(built.Pages->pageCount(), 1);
    int checked = 0;
    for (int p = 0; p < built.Pages->pageCount(); ++p) {
        for (const QString& object : {QStringLiteral("Odd"), QStringLiteral("Total")}) {
            for (const TrptPreparedItem* item : ItemsOf(built.Pages->page(p), object)) {
                const QStringList sides = item->Text.split(u'=');
                ASSERT_EQ(sides.size(), 2) << item->Text.toStdString();
                EXPECT_EQ(sides[0], sides[1]) << object.toStdString() << " on page " << p + 1;
                ++checked;
            }
        }
    }
    // Thirty data rows plus one summary item; this also fails if the loops found nothing to
    // compare.
    EXPECT_EQ(checked, 31);
}

}  // namespace
}  // namespace report_engine
