#include "report_engine/layout/text_measurer.h"
#include "report_engine/render/pdf_document_writer.h"
#include "report_engine/render/report_writers.h"
#include "tests/report_engine/render/render_fixture.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace report_engine {
namespace {

TrptPreparedItem MakeItem(TrptTextMeasurer& measurer, const QString& text, const QRectF& box,
                          int frameTyp, int rotation = 0, bool clip = true) {
    auto style = std::make_shared<TrptPreparedStyle>();
    style->Object = QStringLiteral("Memo");
    style->Font.Height = 16;
    style->HAlign = TrptTextHAlign::Left;
    style->RightToLeft = true;
    style->Rotation = rotation;
    style->FrameTyp = frameTyp;
    style->Clip = clip;
    style->WordWrap = false;
    return MeasuredItem(measurer, style, text, box);
}

QString Reversed(QString text) {
    std::reverse(text.begin(), text.end());
    return text;
}

// Writes the pages with uncompressed content streams; returns the file's bytes.
QByteArray WritePages(const std::vector<TrptPreparedPage>& pages, const QString& fileName) {
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    TrptPdfDocumentWriter writer;
    writer.setCompressionLevel(0);
    EXPECT_TRUE(writer.begin(file));
    for (const TrptPreparedPage& page : pages) {
        EXPECT_TRUE(writer.addPage(page)) << writer.errorString().toStdString();
    }
    EXPECT_TRUE(writer.finish()) << writer.errorString().toStdString();
    file.close();
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(PdfDocumentWriter, PagesKeepTheirSizeTextsFramesAndClipping) {
    TrptTextMeasurer measurer;
    TrptPreparedPage landscape;
    landscape.Size = QSizeF(A4Long, A4Short);
    // Frame bits: all four sides, and left+right+bottom without the top.
    landscape.Items.push_back(
        MakeItem(measurer, QStringLiteral("ایستگاه"), QRectF(100, 100, 200, 40), 15));
    landscape.Items.push_back(
        MakeItem(measurer, QStringLiteral("1399/01/02"), QRectF(400, 100, 150, 40), 11));
    // Text wider than its box: clipped, and only this item.
    landscape.Items.push_back(MakeItem(measurer, QStringLiteral("نام بسیار بلندی که جا نمی شود"),
                                       QRectF(100, 300, 60, 30), 0));
    TrptPreparedPage portrait;
    portrait.Size = QSizeF(A4Short, A4Long);
    portrait.Items.push_back(
        MakeItem(measurer, QStringLiteral("رديف"), QRectF(300, 300, 40, 100), 0, 90));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    const QByteArray bytes = WritePages({landscape, portrait}, pdf);

    const QString info =
        RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("2"), pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +1 size: +842 x 595 pts"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +2 size: +595 x 842 pts"))))
        << info.toStdString();

    // Each text comes back where its first line was placed (pdftotext gives points).
    const QString boxes =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    struct Expected {
        QString Word;
        const TrptPreparedItem* Item;
    };
    for (const Expected& expected :
         {Expected{QStringLiteral("1399/01/02"), &landscape.Items[1]},
          // Word boxes hold right-to-left words in the order they stand on the page.
          Expected{Reversed(QStringLiteral("ایستگاه")), &landscape.Items[0]}}) {
        const QRegularExpression word(
            QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>") +
            QRegularExpression::escape(expected.Word) + u'<');
        const QRegularExpressionMatch match = word.match(boxes);
        ASSERT_TRUE(match.hasMatch()) << boxes.toStdString();
        const QRectF line = expected.Item->lineBoxOnPage(expected.Item->Lines[0]);
        EXPECT_NEAR(match.captured(1).toDouble(), line.left() * 0.75, 1.0);
        EXPECT_NEAR(match.captured(2).toDouble(), line.top() * 0.75, 2.0);
    }
    const QString text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& word :
         {QStringLiteral("ایستگاه"), QStringLiteral("1399/01/02"), QStringLiteral("رديف")}) {
        EXPECT_TRUE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
    }

    // Frame lines on exactly the sides that the bits name, in report units.
    struct Line {
        const char* Path;
        bool Present;
    };
    for (const Line& line :
         {Line{"100 100 m 100 140 l", true}, Line{"300 100 m 300 140 l", true},
          Line{"100 100 m 300 100 l", true}, Line{"100 140 m 300 140 l", true},
          Line{"400 100 m 400 140 l", true}, Line{"550 100 m 550 140 l", true},
          Line{"400 140 m 550 140 l", true}, Line{"400 100 m 550 100 l", false}}) {
        EXPECT_EQ(bytes.contains(line.Path), line.Present) << line.Path;
    }
    EXPECT_TRUE(bytes.contains("100 300 60 30 re W n"));
    EXPECT_FALSE(bytes.contains("100 100 200 40 re W n"));
    EXPECT_FALSE(bytes.contains("400 100 150 40 re W n"));
    // Text turned a quarter up: x runs up the page, the glyphs' up to the left.
    EXPECT_TRUE(bytes.contains("0 -1 -1 0 "));

    // The embedded outlines draw each text inside its line box (96 dpi: pixels are units).
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page1"))});
    const QImage image(dir.filePath(QStringLiteral("page1.png")));
    ASSERT_FALSE(image.isNull());
    for (const TrptPreparedItem* item : {&landscape.Items[0], &landscape.Items[1]}) {
        const QRectF line = item->lineBoxOnPage(item->Lines[0]);
        QRect ink;
        const QRect area = item->Box.toAlignedRect().adjusted(4, 4, -4, -4);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(ink.isEmpty()) << item->Text.toStdString();
        EXPECT_TRUE(line.adjusted(-3, -3, 3, 3).contains(QRectF(ink))) << item->Text.toStdString();
        EXPECT_GT(ink.width(), line.width() * 0.8) << item->Text.toStdString();
    }

    // One font file for both pages.
    const QStringList fonts =
        RunTool(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(fonts.size(), 1) << fonts.join(u'\n').toStdString();
    // A subset, named with its six-letter tag, embedded ("yes") and marked a subset ("yes").
    EXPECT_TRUE(fonts[0].contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+Vazir"))))
        << fonts[0].toStdString();
    EXPECT_TRUE(fonts[0].contains(QRegularExpression(QStringLiteral("Identity-H +yes +yes"))))
        << fonts[0].toStdString();
}

TEST(PdfDocumentWriter, FillsKeepTheirColourAndOpacity) {
    TrptTextMeasurer measurer;
    TrptPreparedPage page;
    page.Size = QSizeF(A4Long, A4Short);
    struct Fill {
        std::uint32_t Argb;
        QRgb Seen;  // on white paper
    };
    const std::vector<Fill> fills = {{0xFFFF0000, qRgb(255, 0, 0)},
                                     {0x800000FF, qRgb(127, 127, 255)},
                                     {0xFF00FF00, qRgb(0, 255, 0)}};
    for (std::size_t i = 0; i < fills.size(); ++i) {
        TrptPreparedItem item = MakeItem(
            measurer, QString(), QRectF(100 + 200 * static_cast<double>(i), 100, 150, 150), 0);
        auto style = std::make_shared<TrptPreparedStyle>(*item.Style);
        style->FillColor = fills[i].Argb;
        item.Style = style;
        page.Items.push_back(item);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("fills.pdf"));
    WritePages({page}, pdf);
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("48"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("fills"))});
    const QImage image(dir.filePath(QStringLiteral("fills.png")));
    ASSERT_FALSE(image.isNull());
    for (std::size_t i = 0; i < fills.size(); ++i) {
        const QRgb seen =
            image.pixel(static_cast<int>((175 + 200 * static_cast<double>(i)) / 2), 175 / 2);
        EXPECT_NEAR(qRed(seen), qRed(fills[i].Seen), 3) << "fill " << i;
        EXPECT_NEAR(qGreen(seen), qGreen(fills[i].Seen), 3) << "fill " << i;
        EXPECT_NEAR(qBlue(seen), qBlue(fills[i].Seen), 3) << "fill " << i;
    }
}

TEST(PdfDocumentWriter, BrokenPagesAndItemsAreRefusedOrLeftOut) {
    TrptTextMeasurer measurer;
    QTemporaryDir dir;

    // Items without a style, and glyphs that the font lacks or that stand nowhere: the page is
    // written without them and the rest of it stays readable.
    TrptPreparedPage page;
    page.Size = QSizeF(A4Long, A4Short);
    page.Items.push_back(TrptPreparedItem());
    TrptPreparedItem broken = MakeItem(measurer, QStringLiteral("12"), QRectF(10, 10, 100, 30), 0);
    ASSERT_FALSE(broken.Lines.empty());
    ASSERT_FALSE(broken.Lines[0].Glyphs.isEmpty());
    QGlyphRun& run = broken.Lines[0].Glyphs[0];
    run.setGlyphIndexes({run.glyphIndexes()[0], 60000, run.glyphIndexes()[0]});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    run.setPositions({QPointF(0, 12), QPointF(5, 12), QPointF(nan, nan)});
    page.Items.push_back(broken);
    // Lines made by hand without glyphs: no output lays text out, so they are left out, and the
    // rest of the page is written.
    TrptPreparedItem byHand =
        MakeItem(measurer, QStringLiteral("345"), QRectF(10, 100, 100, 30), 15);
    for (TrptPreparedLine& line : byHand.Lines) {
        line.Glyphs.clear();
    }
    page.Items.push_back(byHand);
    TrptPreparedPage empty;
    empty.Size = QSizeF(A4Long, A4Short);
    const QString pdf = dir.filePath(QStringLiteral("broken.pdf"));
    const QByteArray bytes = WritePages({page, empty}, pdf);
    EXPECT_FALSE(bytes.contains("nan"));
    EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {pdf})
                    .contains(QRegularExpression(QStringLiteral("Pages: +2\n"))));
    const QString text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_FALSE(text.contains(QStringLiteral("345"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1"))) << text.toStdString();

    // A page without a paper size, a document without pages, a device not open for writing.
    struct Case {
        const char* Name;
        std::vector<TrptPreparedPage> Pages;
        bool Open;
    };
    TrptPreparedPage sizeless;
    TrptPreparedPage infinite;
    infinite.Size = QSizeF(std::numeric_limits<double>::infinity(), 100);
    for (const Case& c : {Case{"no size", {sizeless}, true}, Case{"infinite", {infinite}, true},
                          Case{"no pages", {}, true}, Case{"closed device", {page}, false}}) {
        QBuffer buffer;
        if (c.Open) {
            buffer.open(QIODevice::WriteOnly);
        }
        TrptPdfDocumentWriter writer;
        bool ok = writer.begin(buffer);
        for (const TrptPreparedPage& p : c.Pages) {
            ok = ok && writer.addPage(p);
        }
        ok = ok && writer.finish();
        EXPECT_FALSE(ok) << c.Name;
        EXPECT_FALSE(writer.errorString().isEmpty()) << c.Name;
        EXPECT_FALSE(writer.needsPainter()) << c.Name;
    }

    // Through writePdf a refused page leaves no file behind.
    TrptPreparedReport report;
    report.addPage(sizeless);
    const QString target = dir.filePath(QStringLiteral("sizeless.pdf"));
    QString error;
    EXPECT_FALSE(writePdf(report, target, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
}  // namespace report_engine

namespace report_engine {
namespace {

// A font size no font engine serves (2^16 px and more) leaves the glyph runs with a font that
// cannot be read: the writer refuses it with an error instead of reading it.
TEST(PdfDocumentWriter, HugeFontSizesAreRefusedNotRead) {
    TrptTextMeasurer measurer;
    for (const bool background : {false, true})
        for (const double height : {65536.0, 1000000.0}) {
            auto style = std::make_shared<TrptPreparedStyle>();
            style->Object = QStringLiteral("Huge");
            style->Font.Height = height;
            TrptPreparedPage page;
            page.Size = QSizeF(A4Long, A4Short);
            page.Items.push_back(
                MeasuredItem(measurer, style, QStringLiteral("12 ab"), QRectF(10, 10, 300, 100)));
            if (height > 100000) {
                // The style says a usual size, the glyphs were made at the huge one.
                auto usual = std::make_shared<TrptPreparedStyle>(*style);
                usual->Font.Height = 16;
                page.Items.back().Style = usual;
            }
            page.Items.push_back(
                MakeItem(measurer, QStringLiteral("345"), QRectF(10, 200, 100, 30), 0));
            QBuffer buffer;
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            TrptPdfDocumentWriter writer;
            writer.setBackgroundWriting(background);
            ASSERT_TRUE(writer.begin(buffer));
            const bool written =
                writer.addPage(std::make_shared<const TrptPreparedPage>(page)) && writer.finish();
            EXPECT_FALSE(written) << height << " background " << background;
            EXPECT_TRUE(writer.errorString().contains(QStringLiteral("Huge")))
                << height << " background " << background << ": "
                << writer.errorString().toStdString();
        }
}

// A font is embedded once per face, whatever sizes its runs were laid out at and whichever
// thread makes the content; the background writer gives the very bytes of the one-thread one.
TEST(PdfDocumentWriter, EachFaceIsEmbeddedOnceAtAnySizeOnEitherThread) {
    TrptTextMeasurer measurer;
    struct Face {
        double Height;
        bool Bold;
    };
    const std::vector<Face> faces = {{12, false}, {20, false}, {16, true},
                                     {12, false}, {30, true},  {9, false}};
    std::vector<TrptPreparedPage> pages(2);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        pages[p].Size = QSizeF(A4Long, A4Short);
        for (std::size_t f = 0; f < faces.size(); ++f) {
            auto style = std::make_shared<TrptPreparedStyle>();
            style->Object = QStringLiteral("Memo");
            style->Font.Height = faces[f].Height;
            style->Font.Bold = faces[f].Bold;
            style->WordWrap = false;
            pages[p].Items.push_back(
                MeasuredItem(measurer, style, QStringLiteral("ab %1 12").arg(p * 10 + f),
                             QRectF(10, 10 + 60 * static_cast<double>(f), 400, 50)));
        }
        // Of the first item's text and style again: the layout gives it the same runs.
        const TrptPreparedItem& first = pages[p].Items.front();
        pages[p].Items.push_back(
            MeasuredItem(measurer, first.Style, first.Text, QRectF(10, 400, 400, 50)));
        ASSERT_EQ(pages[p].Items.back().Lines[0].Glyphs.constData(),
                  first.Lines[0].Glyphs.constData());
    }
    QByteArray files[2];
    for (const bool background : {false, true}) {
        QBuffer buffer;
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        TrptPdfDocumentWriter writer;
        writer.setCompressionLevel(0);
        writer.setBackgroundWriting(background);
        ASSERT_TRUE(writer.begin(buffer));
        for (const TrptPreparedPage& page : pages) {
            ASSERT_TRUE(writer.addPage(std::make_shared<const TrptPreparedPage>(page)))
                << writer.errorString().toStdString();
        }
        ASSERT_TRUE(writer.finish()) << writer.errorString().toStdString();
        files[background ? 1 : 0] = buffer.data();
    }
    const QString file = QString::fromLatin1(files[0]);
    EXPECT_EQ(file.count(QStringLiteral("/Subtype /Type0")), 2);
    // Each page names both faces, one size after another.
    EXPECT_EQ(file.count(QRegularExpression(QStringLiteral("/Font << /F\\d+ \\d+ 0 R /F\\d+ "
                                                           "\\d+ 0 R >>"))),
              2);
    for (const Face& face : faces) {
        EXPECT_TRUE(file.contains(QStringLiteral(" %1 Tf\n").arg(face.Height))) << face.Height;
    }
    // One show per item: each item's text is one line of one run on one baseline.
    EXPECT_EQ(file.count(QStringLiteral(" TJ\n")),
              static_cast<qsizetype>(pages.size() * (faces.size() + 1)));
    EXPECT_TRUE(files[0] == files[1]);
}

// The content streams of an uncompressed file, in page order, each font named by its face (the
// name without the subset tag) rather than by its object number.
std::vector<QString> PageContents(const QByteArray& pdf) {
    const QString file = QString::fromLatin1(pdf);
    QHash<QString, QString> faces;
    static const QRegularExpression font(QStringLiteral(
        "(\\d+) 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /[A-Z]{6}\\+(\\S+) "));
    for (const QRegularExpressionMatch& match : font.globalMatch(file)) {
        faces.insert(match.captured(1), match.captured(2));
    }
    static const QRegularExpression stream(
        QStringLiteral("stream\n(0\\.75 0 0 -0\\.75 0 .*?)\nendstream"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression fontName(QStringLiteral("/F(\\d+) "));
    std::vector<QString> contents;
    for (const QRegularExpressionMatch& match : stream.globalMatch(file)) {
        QString content = match.captured(1);
        QString named;
        qsizetype from = 0;
        for (const QRegularExpressionMatch& use : fontName.globalMatch(content)) {
            named += content.mid(from, use.capturedStart() - from) + u'/' +
                     faces.value(use.captured(1), QStringLiteral("unknown")) + u' ';
            from = use.capturedEnd();
        }
        contents.push_back(named + content.mid(from));
    }
    return contents;
}

// Lines of one text share their glyph runs, on a page and across pages, and the writer learns
// such runs once. A page still comes out as it does alone, after thousands of lines whose runs
// came and went (their memory taken again by others'), on either thread: texts met once, twice
// on a page, on three pages running and every twenty pages, in four faces and sizes.
TEST(PdfDocumentWriter, APageComesOutAsAloneWhateverPagesCameBefore) {
    struct Face {
        double Height;
        bool Bold;
    };
    const std::vector<Face> faces = {{12, false}, {20, false}, {16, true}, {9, true}};
    constexpr int Pages = 90;
    constexpr int Columns = 5, Rows = 26;
    std::vector<std::shared_ptr<const TrptPreparedStyle>> styles;
    for (const Face& face : faces) {
        auto style = std::make_shared<TrptPreparedStyle>();
        style->Object = QStringLiteral("Memo");
        style->Font.Height = face.Height;
        style->Font.Bold = face.Bold;
        style->WordWrap = false;
        styles.push_back(style);
    }
    // A text and its face, which goes with the text, at no regular step from item to item.
    struct Text {
        QString Text;
        std::size_t Style;
    };
    std::function<Text(int, int)> textOf = [&](int page, int item) -> Text {
        if (item % 5 == 1) {
            page /= 3;  // stays for three pages
        } else if (item % 13 == 5) {
            page %= 20;  // comes back every twenty pages
        } else if (item % 7 == 3) {
            return textOf(page, item - 2);  // twice on the page
        }
        const auto number = static_cast<std::uint32_t>(page * 1000 + item);
        return {number % 11 == 0 ? QStringLiteral("ایستگاه %1").arg(number)
                                 : QStringLiteral("w%1 ab").arg(number),
                (number * 2654435761u >> 16) % styles.size()};
    };
    auto pageOf = [&](TrptTextMeasurer& measurer, int p) {
        auto page = std::make_shared<TrptPreparedPage>();
        page->Size = QSizeF(A4Long, A4Short);
        for (int k = 0; k < Columns * Rows; ++k) {
            const QRectF box(10 + 220 * (k % Columns), 10 + 30 * (k / Columns), 210, 28);
            const Text text = textOf(p, k);
            page->Items.push_back(MeasuredItem(measurer, styles[text.Style], text.Text, box));
        }
        return std::shared_ptr<const TrptPreparedPage>(std::move(page));
    };

    // Each page alone, in a writer of its own.
    std::vector<QString> alone;
    {
        TrptTextMeasurer measurer;
        for (int p = 0; p < Pages; ++p) {
            QBuffer buffer;
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            TrptPdfDocumentWriter writer;
            writer.setCompressionLevel(0);
            ASSERT_TRUE(writer.begin(buffer));
            ASSERT_TRUE(writer.addPage(*pageOf(measurer, p)));
            ASSERT_TRUE(writer.finish()) << writer.errorString().toStdString();
            const std::vector<QString> contents = PageContents(buffer.data());
            ASSERT_EQ(contents.size(), 1u);
            alone.push_back(contents[0]);
        }
    }
    QByteArray files[2];
    for (const bool background : {false, true}) {
        // A measurer of its own, whose runs are let go as it goes on: only the writer's and the
        // pages' hold of them keeps them.
        TrptTextMeasurer measurer;
        QBuffer buffer;
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        TrptPdfDocumentWriter writer;
        writer.setCompressionLevel(0);
        writer.setBackgroundWriting(background);
        ASSERT_TRUE(writer.begin(buffer));
        for (int p = 0; p < Pages; ++p) {
            ASSERT_TRUE(writer.addPage(pageOf(measurer, p))) << writer.errorString().toStdString();
        }
        ASSERT_TRUE(writer.finish()) << writer.errorString().toStdString();
        files[background ? 1 : 0] = buffer.data();
        const std::vector<QString> contents = PageContents(buffer.data());
        ASSERT_EQ(contents.size(), static_cast<std::size_t>(Pages));
        for (int p = 0; p < Pages; ++p) {
            EXPECT_EQ(contents[static_cast<std::size_t>(p)], alone[static_cast<std::size_t>(p)])
                << "page " << p + 1 << " background " << background;
        }
    }
    EXPECT_TRUE(files[0] == files[1]);

    // Every glyph carries its text: each page reads as the texts written on it.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(files[1]);
    }
    const QStringList read =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")})
            .split(u'\f');
    ASSERT_GE(read.size(), Pages);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (int p = 0; p < Pages; ++p) {
        const QStringList words = read[p].split(space, Qt::SkipEmptyParts);
        for (int k = 0; k < Columns * Rows; ++k) {
            const QString text = textOf(p, k).Text;
            if (text.startsWith(u'w')) {
                EXPECT_TRUE(words.contains(text.section(u' ', 0, 0)))
                    << "page " << p + 1 << ": " << text.toStdString();
            }
        }
        EXPECT_TRUE(words.contains(QStringLiteral("ab"))) << "page " << p + 1;
    }
}

// The streams of a file: each one's dictionary (after its length) and its data, inflated when
// it is compressed.
struct Stream {
    QByteArray Dictionary;
    QByteArray Data;
};
std::vector<Stream> StreamsOf(const QByteArray& pdf) {
    std::vector<Stream> streams;
    static const QRegularExpression start(QStringLiteral("<< /Length (\\d+)([^\n]*) >>\nstream\n"));
    const QString latin = QString::fromLatin1(pdf);
    for (const QRegularExpressionMatch& match : start.globalMatch(latin)) {
        const qsizetype length = match.captured(1).toLongLong();
        QByteArray data = pdf.mid(match.capturedEnd(), length);
        const QByteArray dictionary = match.captured(2).toLatin1();
        if (dictionary.startsWith(" /Filter /FlateDecode")) {
            // qUncompress reads the size the data had before in four bytes first, and takes
            // more room when the data needs it.
            QByteArray sized(4, '\0');
            sized[1] = 1;  // 64 KiB
            sized += data;
            data = qUncompress(sized);
            EXPECT_FALSE(data.isEmpty()) << "a stream that does not inflate";
        }
        streams.push_back({dictionary, data});
    }
    return streams;
}

// With the compressor reset from stream to stream, every stream of a compressed file inflates
// to the uncompressed file's, and a writer begun again at another level writes what a new writer
// at that level writes.
TEST(PdfDocumentWriter, CompressedStreamsInflateToTheUncompressedOnes) {
    TrptTextMeasurer measurer;
    std::vector<TrptPreparedPage> pages(12);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        pages[p].Size = QSizeF(A4Long, A4Short);
        // Pages of different lengths, so that the streams are of different sizes.
        for (std::size_t k = 0; k < 5 + 17 * p; ++k) {
            pages[p].Items.push_back(MakeItem(measurer,
                                              QStringLiteral("%1 ایستگاه %2").arg(p).arg(k * k),
                                              QRectF(10 + 180 * static_cast<double>(k % 6),
                                                     10 + 25 * static_cast<double>(k / 6), 170, 24),
                                              static_cast<int>(k % 16)));
        }
    }
    auto write = [&](TrptPdfDocumentWriter& writer, int level) {
        QBuffer buffer;
        EXPECT_TRUE(buffer.open(QIODevice::WriteOnly));
        writer.setCompressionLevel(level);
        EXPECT_TRUE(writer.begin(buffer));
        for (const TrptPreparedPage& page : pages) {
            EXPECT_TRUE(writer.addPage(page)) << writer.errorString().toStdString();
        }
        EXPECT_TRUE(writer.finish()) << writer.errorString().toStdString();
        return buffer.data();
    };
    TrptPdfDocumentWriter plainWriter;
    const std::vector<Stream> plain = StreamsOf(write(plainWriter, 0));
    // Pages, and a font file and its map for each font.
    ASSERT_GE(plain.size(), pages.size() + 2);
    TrptPdfDocumentWriter again;
    for (const int level : {1, 9, 1, 6}) {
        const QByteArray file = write(again, level);
        TrptPdfDocumentWriter fresh;
        EXPECT_TRUE(write(fresh, level) == file) << "level " << level;
        const std::vector<Stream> streams = StreamsOf(file);
        ASSERT_EQ(streams.size(), plain.size()) << "level " << level;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            EXPECT_TRUE(streams[i].Data == plain[i].Data) << "level " << level << ", stream " << i;
            EXPECT_TRUE(streams[i].Dictionary.startsWith(" /Filter /FlateDecode"))
                << "level " << level << ", stream " << i;
        }
    }
}

// The underline and the strike-out are strokes along the whole line in the text's colour, the
// underline below the baseline and the strike-out above it; a turned text turns them with it.
TEST(PdfDocumentWriter, UnderlineAndStrikeOutRunAlongTheLineInTheTextColour) {
    TrptTextMeasurer measurer;
    struct Case {
        const char* Name;
        bool Underline;
        bool StrikeOut;
        int Rotation;
        QRgb Colour;
    };
    const std::vector<Case> cases = {{"plain", false, false, 0, qRgb(255, 0, 0)},
                                     {"underline", true, false, 0, qRgb(255, 0, 0)},
                                     {"strike-out", false, true, 0, qRgb(0, 0, 255)},
                                     {"both", true, true, 0, qRgb(0, 255, 0)},
                                     {"underline, turned", true, false, 90, qRgb(0, 0, 255)}};
    TrptPreparedPage page;
    page.Size = QSizeF(A4Long, A4Short);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto style = std::make_shared<TrptPreparedStyle>();
        style->Object = QString::fromUtf8(c.Name);
        style->Font.Height = 40;
        style->Font.Underline = c.Underline;
        style->Font.StrikeOut = c.StrikeOut;
        style->Rotation = c.Rotation;
        style->WordWrap = false;
        style->Color = 0xFF000000 | c.Colour;
        // Spaces between the words: no row of the letters' own ink runs along the whole line.
        const QRectF box = c.Rotation == 0 ? QRectF(60, 40 + 130 * static_cast<double>(i), 400, 80)
                                           : QRectF(700, 100, 80, 400);
        page.Items.push_back(MeasuredItem(measurer, style, QStringLiteral("ab cd ef"), box));
        ASSERT_EQ(page.Items.back().Lines.size(), 1u) << c.Name;
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("strokes.pdf"));
    WritePages({page}, pdf);
    // 192 dpi: two pixels a unit.
    constexpr double scale = 2;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("192"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("strokes"))});
    const QImage image(dir.filePath(QStringLiteral("strokes.png")));
    ASSERT_FALSE(image.isNull());
    // Ink of the case's colour (each channel full or none), on white paper.
    auto inkOf = [](QRgb pixel, QRgb colour) {
        for (const int shift : {16, 8, 0}) {
            const int seen = static_cast<int>((pixel >> shift) & 0xFF);
            if (((colour >> shift) & 0xFF) == 255 ? seen < 200 : seen > 140) {
                return false;
            }
        }
        return true;
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const TrptPreparedItem& item = page.Items[i];
        const TrptPreparedLine& line = item.Lines[0];
        const bool turned = c.Rotation != 0;
        // Along the line: x for upright text, y (up the page) for turned text.
        const double length = line.Box.width() * scale;
        const QPointF baselineOnPage =
            item.textFrame().map(QPointF(line.Box.left(), line.Box.top() + line.Ascent));
        const double baseline = (turned ? baselineOnPage.x() : baselineOnPage.y()) * scale;
        const double lineTop =
            (turned ? item.lineBoxOnPage(line).left() : item.lineBoxOnPage(line).top()) * scale;
        const QRect area = QRectF(item.Box.topLeft() * scale, item.Box.size() * scale)
                               .toAlignedRect()
                               .adjusted(2, 2, -2, -2);
        // Across the line, the places where the case's ink runs unbroken along 90 % of it.
        std::vector<int> below, above;
        int longestAcross = 0;  // the same, the other way round: never along a whole line
        for (int across = 0; across < 2; ++across) {
            const bool alongX = (across == 0) != turned;
            const int outerFrom = alongX ? area.top() : area.left();
            const int outerTo = alongX ? area.bottom() : area.right();
            for (int outer = outerFrom; outer <= outerTo; ++outer) {
                int run = 0, longest = 0;
                for (int inner = alongX ? area.left() : area.top();
                     inner <= (alongX ? area.right() : area.bottom()); ++inner) {
                    const QRgb pixel =
                        alongX ? image.pixel(inner, outer) : image.pixel(outer, inner);
                    run = inkOf(pixel, c.Colour) ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                if (across == 1) {
                    longestAcross = std::max(longestAcross, longest);
                } else if (longest >= 0.9 * length) {
                    (outer > baseline ? below : above).push_back(outer);
                }
            }
        }
        EXPECT_EQ(!below.empty(), c.Underline) << c.Name;
        EXPECT_EQ(!above.empty(), c.StrikeOut) << c.Name;
        for (const int at : above) {
            EXPECT_GT(at, lineTop) << c.Name << ": the strike-out stands within the line";
        }
        for (const int at : below) {
            EXPECT_LT(at, baseline + line.Box.height() * scale) << c.Name;
        }
        EXPECT_LT(longestAcross, 0.9 * length) << c.Name;
    }
}

}  // namespace
}  // namespace report_engine
