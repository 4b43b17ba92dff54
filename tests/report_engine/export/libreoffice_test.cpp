/*
 * Checks a saved workbook with a program that shares no code with the writer. The REP28 report is
 * built, saved as .xls and converted by a headless LibreOffice, first to .xlsx to show that it
 * opens, then to CSV for its texts. The CSV fields and the texts of the prepared pages are then
 * sorted and compared.
 */
#include "report_engine/export/xls_file.h"
#include "tests/report_engine/export/rep28_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace report_engine {
namespace {

// The fields of a CSV file (commas, double quotes, line breaks inside quoted fields).
QStringList CsvFields(const QString& csv) {
    // Returns one flat list: a line break ends a field just as a comma does, so rows are not kept
    // apart. For example, "a ""b""",c gives a "b" and c.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv[i];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote. This test must come
            // before the one for a closing quote, and the extra step skips the second of the pair.
            if (c == u'"' && i + 1 < csv.size() && csv[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',' || c == u'\n') {
            fields.append(field);
            field.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    // Picks up a last field with no line break after it.
    if (!field.isEmpty()) {
        fields.append(field);
    }
    return fields;
}

// A real spreadsheet program opens what we write: LibreOffice converts the workbook of REP28 to
// .xlsx and to CSV without an error, and the CSV holds every printed text.
TEST(XlsLibreOffice, ConvertsTheWorkbookWithTheSameTexts) {
    auto rep28 = report_engine_test::BuildRep28(20);
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("report28.xls"));
    QList<int> pages;
    for (int i = 0; i < rep28->Pages.pageCount(); ++i) {
        pages.append(i);
    }
    QString error;
    ASSERT_TRUE(saveXlsFile(rep28->Pages, pages, {}, xls, error)) << error.toStdString();

    // A profile of its own, so that runs side by side do not share one.
    const QString profile =
        QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile"));
    auto convert = [&](const QString& to) {
        QProcess office;
        // Error output is merged in, so the search for "Error" below covers both streams.
        office.setProcessChannelMode(QProcess::MergedChannels);
        office.start(QStringLiteral("soffice"),
                     {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), to,
                      QStringLiteral("--outdir"), dir.path(), xls});
        // Waits up to five minutes; the result is also false when the program could not be
        // started.
        EXPECT_TRUE(office.waitForFinished(300000))
            << "soffice (package libreoffice-calc-nogui) did not finish";
        const QString output = QString::fromUtf8(office.readAll());
        EXPECT_EQ(office.exitCode(), 0) << output.toStdString();
        // Checked besides the exit code, so a run that ends with 0 but prints an error still
        // fails.
        EXPECT_FALSE(output.contains(QStringLiteral("Error"))) << output.toStdString();
    };
    convert(QStringLiteral("xlsx"));
    QFile xlsx(dir.filePath(QStringLiteral("report28.xlsx")));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly)) << "no .xlsx was written";
    // An .xlsx file is a ZIP package, which begins with these two letters.
    EXPECT_TRUE(xlsx.read(2) == "PK");
    // Comma-separated, double quotes, UTF-8 (76).
    convert(QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"));
    QFile csv(dir.filePath(QStringLiteral("report28.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "no .csv was written";
    QStringList fields = CsvFields(QString::fromUtf8(csv.readAll()));
    // Blank cells come out as empty fields and have no counterpart among the printed texts.
    fields.removeAll(QString());

    QStringList expected;
    for (int p = 0; p < rep28->Pages.pageCount(); ++p) {
        for (const TrptPreparedItem& item : rep28->Pages.pageAt(p)->Items) {
            // The workbook carries the page header once, so its texts are expected from the first
            // page and left out for later ones.
            const bool repeatedHeader =
                p > 0 && item.bandKind() == TrptPreparedBandKind::PageHeader;
            if (!item.Text.isEmpty() && !repeatedHeader) {
                expected.append(item.Text);
            }
        }
    }
    // The CSV runs row by row while the items follow the order of the pages, so both are sorted
    // first. Repeated texts stay in, so a lost or doubled cell still shows.
    std::sort(fields.begin(), fields.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace report_engine
