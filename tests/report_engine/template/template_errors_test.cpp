/*
 * Feeds faulty templates to a TrptReport and checks the errors it gathers: their number, their
 * order, the line of each and a part of each message. The cases are rows of one table, and a
 * single parameterized test body loads a row and compares it with Errors() index by index. Further
 * tests look past the error list, at the values a report holds after a refused load, at the column
 * of an error and at a file that cannot be opened.
 */
#include "report_engine/template/report.h"

#include <gtest/gtest.h>

namespace report_engine {
namespace {

struct Expected {
    qint64 line;
    const char* message;  // a part of the message
};

// A row of the table. The name becomes the end of the test's name, so GoogleTest needs it to be
// unique and made of letters, digits or underscores.
struct BadTemplate {
    const char* name;
    const char* xml;
    // In the order in which Errors() lists them, since the test pairs the two lists by index.
    std::vector<Expected> errors;
};

// Holds no state of its own; TEST_P needs a fixture class to which the row type is bound.
class BadTemplates : public ::testing::TestWithParam<BadTemplate> {};

TEST_P(BadTemplates, GiveTheExpectedErrorsWithLines) {
    const BadTemplate& bad = GetParam();
    TrptReport report;
    EXPECT_FALSE(report.LoadFromData(bad.xml));
    // Collects the texts first, so that a wrong count shows the whole list of errors and not just
    // two numbers.
    QStringList got;
    for (const TrptTemplateError& error : report.Errors()) {
        got << error.toText();
    }
    // An ASSERT, because the loop below uses the index of the expected list on Errors(), which
    // would run past the end of a shorter list.
    ASSERT_EQ(report.Errors().size(), static_cast<qsizetype>(bad.errors.size()))
        << got.join(u'\n').toStdString();
    for (std::size_t i = 0; i < bad.errors.size(); ++i) {
        const TrptTemplateError& error = report.Errors()[static_cast<qsizetype>(i)];
        EXPECT_EQ(error.Line, bad.errors[i].line) << error.toText().toStdString();
        // A partial match leaves the rest of the wording free to change, while the line above must
        // match exactly.
        EXPECT_TRUE(error.Message.contains(QString::fromUtf8(bad.errors[i].message)))
            << error.toText().toStdString() << " lacks " << bad.errors[i].message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TemplateLoad, BadTemplates,
    ::testing::Values(
        BadTemplate{"Unclosed",
                    "<Report>\n<ReportPage Name=\"P\">\n<ReportTitle Name=\"T\">\n"
                    "<Memo Name=\"M\" Left=\"abc\"/>\n</ReportTitle>\n</ReportPage>\n",
                    {{4, "bad value \"abc\" of Memo.Left"}, {7, "XML: Premature end"}}},
        BadTemplate{"Mismatched",
                    "<Report>\n<DataPage>\n</Report>\n",
                    {{3, "XML: Opening and ending tag mismatch"}}},
        BadTemplate{"Empty", "", {{1, "XML: Premature end of document"}}},
        BadTemplate{"WrongRoot", "<Template/>", {{1, "root element is <Template>"}}},
        BadTemplate{"Doctype",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE Report [<!ENTITY a \"aaaa\">]>\n<Report/>",
                    {{2, "document type declarations are not allowed"}}},
        BadTemplate{"Version", "<Report Version=\"2\"/>", {{1, "unsupported template version"}}},
        BadTemplate{"ManyInOneFile",
                    "<Report>\n"
                    "  <ReportPage Name=\"P\" Orientation=\"sideways\">\n"
                    "    <Bogus><Memo/></Bogus>\n"
                    "    <MasterData Name=\"D\" DataSet=\"Nope\" Colour=\"red\">\n"
                    "      <Memo Name=\"M\" Font.Height=\"x\" Font.Style=\"fsBold,fsHuge\" "
                    "HAlign=\"middle\"/>\n"
                    "      <Memo Name=\"m\" Rotation=\"45\" Width=\"-1\" Frame.Typ=\"16\"/>\n"
                    "    </MasterData>\n"
                    "  </ReportPage>\n"
                    "</Report>\n",
                    {{2, "bad value \"sideways\" of ReportPage.Orientation"},
                     {3, "unknown element <Bogus>"},
                     {4, "unknown property \"Colour\" of MasterData"},
                     {4, "band \"D\" names the dataset \"Nope\", which does not exist"},
                     {5, "bad value \"x\" of Memo.Font.Height"},
                     {5, "unknown font style \"fsHuge\""},
                     {5, "bad value \"middle\" of Memo.HAlign"},
                     {6, "Memo.Width: must not be negative"},
                     {6, "duplicate name \"m\""},
                     {6, "Rotation must be a multiple of 90"},
                     {6, "Frame.Typ must be 0 to 15"}}},
        BadTemplate{"References",
                    "<Report>\n<DataSets><DataSet Name=\"Q\"/></DataSets>\n"
                    "<ReportPage Name=\"P\">\n"
                    "<MasterFooter Name=\"F\" MasterBand=\"T\"/>\n"
                    "<ReportTitle Name=\"T\"><Memo Name=\"M\" DataSet=\"Q\"/></ReportTitle>\n"
                    "</ReportPage></Report>",
                    {{2, "the report's dataset list names the dataset \"Q\""},
                     {4, "names \"T\" as its master band"},
                     {5, "needs both DataSet and DataField"},
                     {5, "memo \"M\" names the dataset \"Q\""}}},
        BadTemplate{
            "DataPage",
            "<Report><DataPage>\n<ADOQuery CommandTimeout=\"soon\">\n"
            "<FieldAliases><Alias Field=\"0\" Alias=\"Man\"/><Alias Field=\"1\" Alias=\"man\"/>"
            "<Alias Field=\"2\"/></FieldAliases>\n"
            "<SQL>a<b/>c</SQL>\n"
            "</ADOQuery><Table/></DataPage></Report>",
            {{2, "bad value \"soon\" of ADOQuery.CommandTimeout"},
             {2, "ADOQuery without Name"},
             {3, "duplicate field alias \"man\""},
             {3, "Alias without Alias"},
             {4, "XML: Expected character data"}}},
        BadTemplate{"Page",
                    "<Report>\n<ReportPage Name=\"P\" Columns=\"0\" LeftMargin=\"150\" "
                    "RightMargin=\"60\"/>\n<ReportPage Name=\"p\"/>\n</Report>",
                    {{2, "Columns must be at least 1"},
                     {2, "leave no printable area"},
                     {3, "duplicate name \"p\""}}},
        // Heights past what a font engine can make (the glyphs of -65536 are invalid), the
        // lowest int whose negation overflows, and 0, which draws nothing.
        BadTemplate{"FontHeights",
                    "<Report><ReportPage Name=\"P\"><ReportTitle Name=\"T\">\n"
                    "<Memo Name=\"A\" Font.Height=\"-65536\"/>\n"
                    "<Memo Name=\"B\" Font.Height=\"1000000\"/>\n"
                    "<Memo Name=\"C\" Font.Height=\"-2147483648\"/>\n"
                    "<Memo Name=\"D\" Font.Height=\"0\"/>\n"
                    "<Memo Name=\"E\" Font.Height=\"-1001\"/>\n"
                    "<Memo Name=\"F\" Font.Height=\"-1000\"/><Memo Name=\"G\" "
                    "Font.Height=\"1000\"/><Memo Name=\"H\" Font.Height=\"1\"/>\n"
                    "</ReportTitle></ReportPage></Report>",
                    {{2, "memo \"A\": Font.Height -65536 is out of range"},
                     {3, "memo \"B\": Font.Height 1000000 is out of range"},
                     {4, "memo \"C\": Font.Height -2147483648 is out of range"},
                     {5, "memo \"D\": Font.Height 0 is out of range"},
                     {6, "memo \"E\": Font.Height -1001 is out of range"}}},
        // A sheet of 1e9 mm overflows every picture and page size; 200 inches is the most.
        BadTemplate{"PaperSizes",
                    "<Report>\n<ReportPage Name=\"A\" PaperWidth=\"1e9\"/>\n"
                    "<ReportPage Name=\"B\" PaperHeight=\"5080.5\"/>\n"
                    "<ReportPage Name=\"C\" PaperWidth=\"5080\" PaperHeight=\"5080\"/>\n"
                    "</Report>",
                    {{2, "the paper of page \"A\" is 1e+09 x 297 mm"},
                     {3, "the paper of page \"B\" is 210 x 5080.5 mm"}}}),
    [](const ::testing::TestParamInfo<BadTemplate>& info) { return info.param.name; });

// A bad value costs only its own property: the load returns false, yet GapY of the same memo and
// the memo after it are read.
TEST(TemplateLoad, KeepsWhatCouldBeReadNextToErrors) {
    TrptReport report;
    EXPECT_FALSE(report.LoadFromData(
        "<Report><ReportPage Name=\"P\"><PageHeader Name=\"H\">"
        "<Memo Name=\"A\" GapX=\"wide\" GapY=\"4\"/><Memo Name=\"B\"/></PageHeader></ReportPage>"
        "</Report>"));
    ASSERT_EQ(report.Errors().size(), 1);
    const TrptBand& band = *report.Pages()[0]->bands()[0];
    // The second memo stands behind the error, so its presence shows that reading did not stop
    // there.
    ASSERT_EQ(band.memos().size(), 2u);
    EXPECT_DOUBLE_EQ(band.memos()[0]->GapX(), 2.0);  // the bad value leaves the default
    EXPECT_DOUBLE_EQ(band.memos()[0]->GapY(), 4.0);
}

// The two refusals end differently: the paper width is cut to the largest allowed value, the font
// height goes back to its default.
TEST(TemplateLoad, RefusedFontHeightAndPaperLeaveDrawableValuesWithTheirColumn) {
    TrptReport report;
    EXPECT_FALSE(report.LoadFromData(
        "<Report><ReportPage Name=\"P\" PaperWidth=\"1e300\"><ReportTitle Name=\"T\">"
        "<Memo Name=\"M\" Font.Height=\"-65536\"/></ReportTitle></ReportPage></Report>"));
    // Both list entries are indexed below, hence the ASSERT.
    ASSERT_EQ(report.Errors().size(), 2);
    // Each refusal points at the end of its element's start tag: characters 48 and 107.
    EXPECT_EQ(report.Errors()[0].Column, 48) << report.Errors()[0].toText().toStdString();
    // The template is one line, so columns simply add up: 48 to the end of the page's tag, 22 for
    // the title's tag and 37 for the memo's give 107.
    EXPECT_EQ(report.Errors()[1].Column, 107) << report.Errors()[1].toText().toStdString();
    const TrptReportPage& page = *report.Pages()[0];
    EXPECT_EQ(page.PaperWidth(), TrptReportPage::MaxPaperMm);
    // Compared with a newly built font, so that a changed default needs no change here.
    EXPECT_EQ(page.bands()[0]->memos()[0]->Font().Height(), TrptFont().Height());
}

TEST(TemplateLoad, MissingFileIsAnError) {
    TrptReport report;
    // The path must not exist on the machine that runs the test; the failure then comes from
    // opening, before there is any text to parse.
    EXPECT_FALSE(report.LoadFromFile(QStringLiteral("/nonexistent/template.xml")));
    ASSERT_EQ(report.Errors().size(), 1);
    // Checks just the beginning, which leaves open what follows it in the message.
    EXPECT_TRUE(report.Errors()[0].Message.startsWith(u"cannot open"));
}

}  // namespace
}  // namespace report_engine
