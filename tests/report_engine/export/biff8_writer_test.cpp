/*
 * Builds workbooks with the BIFF8 writer, saves them to a temporary folder and compares what the
 * xlrd reader finds with what was put in. Fonts and formats are registered first and give index
 * numbers, which the cell calls then use inside a sheet. Cells go in by ascending row, and save
 * comes last, here with the final sheet still open. The three tests cover formatting and sheet
 * layout, the splitting of shared strings, and sheer size.
 */
#include "report_engine/export/biff8_writer.h"
#include "tests/report_engine/export/xlrd_reader.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace report_engine {
namespace {

using report_engine_test::CellFormat;
using report_engine_test::CellTexts;
using report_engine_test::ReadWithXlrd;
using report_engine_test::XlrdResult;

// Saves, closes the file so that all its bytes are on disk, and reads it back. Anything in the
// reader's log fails the test too, even when the book could be read. The checks here do not stop
// the caller, so each test asserts Ok itself before it uses the book.
XlrdResult SaveAndRead(TrptBiff8Writer& writer, const QTemporaryDir& dir,
                       const QString& name = QStringLiteral("book.xls")) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(writer.save(file)) << writer.errorString().toStdString();
    file.close();
    XlrdResult result = ReadWithXlrd(path);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.log(), QString()) << result.log().toStdString();
    return result;
}

// Fonts, every border style, fills, alignments, rotation, reading order, merges, sizes, breaks
// and two sheets, read back by an independent reader.
TEST(Biff8Writer, FormatsCellsAndSheetsReadBack) {
    QTemporaryDir dir;
    TrptBiff8Writer writer;
    const int vazir =
        writer.addFont({QStringLiteral("Vazir"), 240, true, false, false, false, 0xFF000000});
    const int italic =
        writer.addFont({QStringLiteral("Vazir"), 165, false, true, true, false, 0xFF123456});
    // An equal font must give back the first one's index, not a second entry.
    EXPECT_EQ(writer.addFont({QStringLiteral("Vazir"), 240, true, false, false, false, 0xFF000000}),
              vazir);

    // Keeps the numbers expected from the reader beside the format that should produce them.
    struct FormatCase {
        TrptXlsFormat Format;
        int HAlign, VAlign, Rotation, Reading;
    };
    std::vector<FormatCase> cases;
    // The left border runs through styles 1 to 12 while the right one runs from 12 down to 1, so
    // each style is tried on both sides. The other properties cycle at different lengths to mix
    // their combinations.
    for (int line = 1; line <= 12; ++line) {
        TrptXlsFormat f;
        f.Font = vazir;
        f.Left = {static_cast<TrptXlsLine>(line), 0xFF000000};
        f.Right = {static_cast<TrptXlsLine>(13 - line), 0xFFFF0000};
        f.Top = {TrptXlsLine::Thin, 0xFF0000FF};
        f.Bottom = {TrptXlsLine::None, 0};
        f.HAlign = static_cast<TrptXlsHAlign>(std::vector<int>{1, 2, 3, 5}[line % 4]);
        f.VAlign = static_cast<TrptXlsVAlign>(line % 3);
        f.Wrap = line % 2 == 0;
        f.Rotation = line == 1 ? 90 : line == 2 ? 180 : 0;
        f.RightToLeft = line % 2 == 1;
        f.Fill = line == 3 ? 0xFFABCDEF : 0;
        // Reading order is stored as 2 for right to left and 1 for left to right.
        cases.push_back({f, static_cast<int>(f.HAlign), static_cast<int>(f.VAlign), f.Rotation,
                         f.RightToLeft ? 2 : 1});
    }
    std::vector<int> xf;
    for (const FormatCase& c : cases) {
        xf.push_back(writer.addFormat(c.Format));
    }
    EXPECT_EQ(writer.addFormat(cases[4].Format), xf[4]);
    TrptXlsFormat plain;
    plain.Font = italic;
    const int plainXf = writer.addFormat(plain);

    ASSERT_TRUE(writer.beginSheet({QStringLiteral("گزارش"), true, true}));
    writer.setColumnWidth(0, 70);
    writer.setColumnWidth(3, 140);
    writer.setRowHeight(0, 600);
    // Row by row; within a row the columns in any order.
    for (int i = 0; i < static_cast<int>(xf.size()); ++i) {
        // The extra cells of rows 0 to 3 are written before column 0 of the same row. Row 0, for
        // instance, gets its columns in the order 2, 1, 0.
        switch (i) {
            case 0:
                ASSERT_TRUE(writer.writeText(0, 2, QString(), plainXf));
                ASSERT_TRUE(writer.writeNumber(0, 1, 1234.5, plainXf));
                break;
            case 1:
                ASSERT_TRUE(writer.writeText(1, 2, QStringLiteral("دو\nخط"), plainXf));
                break;
            case 2:
                // Rows 2 and 3 with columns 1 and 2 are merged below. The text goes in the top
                // left cell and the other three are blanks with the same format.
                ASSERT_TRUE(writer.writeBlank(2, 2, xf[0]));
                ASSERT_TRUE(writer.writeText(2, 1, QStringLiteral("ادغام"), xf[0]));
                break;
            case 3:
                ASSERT_TRUE(writer.writeBlank(3, 1, xf[0]));
                ASSERT_TRUE(writer.writeBlank(3, 2, xf[0]));
                break;
        }
        ASSERT_TRUE(writer.writeText(i, 0, QStringLiteral("متن %1").arg(i), xf[i]));
    }
    // The arguments are first row, first column, last row and last column, all inclusive.
    ASSERT_TRUE(writer.mergeCells(2, 1, 3, 2));
    writer.setRowHeight(40, 300);  // a row of its own height and no cells
    ASSERT_TRUE(writer.writeText(70, 5, QStringLiteral("far"), plainXf));
    // Breaks are added after row 70 was written, so unlike cells they need not follow the row
    // order.
    writer.addPageBreak(20);
    writer.addPageBreak(41);
    ASSERT_TRUE(writer.endSheet());
    // The slash and the colon are not allowed in a sheet name and come back as underscores.
    ASSERT_TRUE(writer.beginSheet({QStringLiteral("a/b:c"), false, false}));
    ASSERT_TRUE(writer.writeText(0, 0, QStringLiteral("second"), plainXf));
    // Rows go forward only: an earlier row is refused, not written out of order, whether in
    // this block of rows or in an earlier one.
    ASSERT_TRUE(writer.writeText(40, 0, QStringLiteral("x"), plainXf));
    ASSERT_TRUE(writer.writeText(40, 3, QStringLiteral("y"), plainXf));
    // Row blocks are 32 rows long, so 39 shares the block of row 40 (32 to 63) and 1 lies in the
    // block before. The refusals must not spoil the writer, as the save below has to succeed.
    EXPECT_FALSE(writer.writeText(39, 0, QStringLiteral("late"), plainXf));
    EXPECT_FALSE(writer.writeText(1, 0, QStringLiteral("late"), plainXf));
    EXPECT_FALSE(writer.writeText(65536, 0, QStringLiteral("beyond"), plainXf));
    EXPECT_FALSE(writer.writeText(0, 256, QStringLiteral("beyond"), plainXf));

    const XlrdResult book = SaveAndRead(writer, dir);
    ASSERT_TRUE(book.Ok);
    EXPECT_EQ(book.Book[QStringLiteral("codepage")].toInt(), 1200);
    ASSERT_EQ(book.sheetCount(), 2);
    const QJsonObject first = book.sheet(0);
    EXPECT_EQ(first[QStringLiteral("name")].toString(), QStringLiteral("گزارش"));
    EXPECT_TRUE(first[QStringLiteral("rtl")].toBool());
    EXPECT_TRUE(first[QStringLiteral("grid")].toBool());
    EXPECT_EQ(book.sheet(1)[QStringLiteral("name")].toString(), QStringLiteral("a_b_c"));
    EXPECT_FALSE(book.sheet(1)[QStringLiteral("rtl")].toBool());
    EXPECT_FALSE(book.sheet(1)[QStringLiteral("grid")].toBool());

    const auto cells = CellTexts(first);
    for (int i = 0; i < static_cast<int>(xf.size()); ++i) {
        EXPECT_EQ(cells.value({i, 0}), QStringLiteral("متن %1").arg(i));
        const QJsonObject format = book.format(CellFormat(first, i, 0));
        const QJsonArray border = format[QStringLiteral("border")].toArray();
        // Row i was made with line = i + 1, so the left style is i + 1 and the right one is 13 -
        // (i + 1) = 12 - i. The array order is left, right, top, bottom.
        EXPECT_EQ(border[0].toInt(), i + 1) << i;
        EXPECT_EQ(border[1].toInt(), 12 - i) << i;
        EXPECT_EQ(border[2].toInt(), 1) << i;
        EXPECT_EQ(border[3].toInt(), 0) << i;
        EXPECT_EQ(format[QStringLiteral("halign")].toInt(), cases[i].HAlign) << i;
        EXPECT_EQ(format[QStringLiteral("valign")].toInt(), cases[i].VAlign) << i;
        EXPECT_EQ(format[QStringLiteral("wrap")].toInt(), cases[i].Format.Wrap ? 1 : 0) << i;
        EXPECT_EQ(format[QStringLiteral("rotation")].toInt(), cases[i].Rotation) << i;
        EXPECT_EQ(format[QStringLiteral("reading")].toInt(), cases[i].Reading) << i;
        // Border colours go through the palette: look them up in the colour map.
        const QJsonObject palette = book.Book[QStringLiteral("palette")].toObject();
        const QJsonArray colours = format[QStringLiteral("border_colour")].toArray();
        EXPECT_EQ(palette[QString::number(colours[0].toInt())].toArray(), (QJsonArray{0, 0, 0}));
        EXPECT_EQ(palette[QString::number(colours[1].toInt())].toArray(), (QJsonArray{255, 0, 0}));
        EXPECT_EQ(palette[QString::number(colours[2].toInt())].toArray(), (QJsonArray{0, 0, 255}));
        if (i == 2) {
            EXPECT_EQ(format[QStringLiteral("fill")].toInt(), 1);
            EXPECT_EQ(
                palette[QString::number(format[QStringLiteral("fill_colour")].toInt())].toArray(),
                (QJsonArray{0xAB, 0xCD, 0xEF}));
        } else {
            EXPECT_EQ(format[QStringLiteral("fill")].toInt(), 0) << i;
        }
        const QJsonObject font = book.font(format[QStringLiteral("font")].toInt());
        EXPECT_EQ(font[QStringLiteral("name")].toString(), QStringLiteral("Vazir"));
        EXPECT_EQ(font[QStringLiteral("height")].toInt(), 240);
        EXPECT_TRUE(font[QStringLiteral("bold")].toBool());
    }
    const QJsonObject smallFont =
        book.font(book.format(CellFormat(first, 0, 1))[QStringLiteral("font")].toInt());
    EXPECT_EQ(smallFont[QStringLiteral("height")].toInt(), 165);
    EXPECT_TRUE(smallFont[QStringLiteral("italic")].toBool());
    EXPECT_TRUE(smallFont[QStringLiteral("underline")].toBool());
    EXPECT_FALSE(smallFont[QStringLiteral("bold")].toBool());
    EXPECT_EQ(book.Book[QStringLiteral("palette")]
                  .toObject()[QString::number(smallFont[QStringLiteral("colour")].toInt())]
                  .toArray(),
              (QJsonArray{0x12, 0x34, 0x56}));

    EXPECT_EQ(cells.value({0, 1}), QStringLiteral("1234.5"));
    // A missing cell would also yield an empty text from value, so its presence is checked
    // separately.
    EXPECT_TRUE(cells.contains({0, 2}));
    EXPECT_EQ(cells.value({0, 2}), QString());
    EXPECT_EQ(cells.value({1, 2}), QStringLiteral("دو\nخط"));
    EXPECT_EQ(cells.value({2, 1}), QStringLiteral("ادغام"));
    EXPECT_EQ(cells.value({70, 5}), QStringLiteral("far"));
    // The blanks of a merged range carry the range's format, so its borders show.
    EXPECT_EQ(CellFormat(first, 3, 2), xf[0]);
    // The reader gives first row, end row, first column and end column with exclusive ends, so
    // rows 2 to 3 and columns 1 to 2 become 2, 4, 1, 3.
    EXPECT_EQ(first[QStringLiteral("merged")].toArray(), (QJsonArray{QJsonArray{2, 4, 1, 3}}));
    EXPECT_EQ(first[QStringLiteral("row_heights")].toObject()[QStringLiteral("0")].toInt(), 600);
    EXPECT_EQ(first[QStringLiteral("row_heights")].toObject()[QStringLiteral("40")].toInt(), 300);
    // Widths are read in 1/256 of a character: 70 comes back as 2560, which is 10 characters, and
    // 140 as twice that.
    EXPECT_EQ(first[QStringLiteral("col_widths")].toObject()[QStringLiteral("0")].toInt(), 2560);
    EXPECT_EQ(first[QStringLiteral("col_widths")].toObject()[QStringLiteral("3")].toInt(), 5120);
    EXPECT_EQ(first[QStringLiteral("breaks")].toArray(), (QJsonArray{20, 41}));
    // The far cell in row 70 sets the count, as rows are numbered from 0.
    EXPECT_EQ(first[QStringLiteral("nrows")].toInt(), 71);
    EXPECT_EQ(CellTexts(book.sheet(1)).value({40, 0}), QStringLiteral("x"));
    EXPECT_EQ(CellTexts(book.sheet(1)).value({40, 3}), QStringLiteral("y"));
    EXPECT_FALSE(CellTexts(book.sheet(1)).contains({1, 0}));
    EXPECT_FALSE(CellTexts(book.sheet(1)).contains({39, 0}));
}

// Shared strings cross the record limit at every kind of place: between strings, inside a
// string's characters, right before a surrogate pair, and in a string longer than a record.
TEST(Biff8Writer, SharedStringsSplitOverContinueRecords) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x94\x8C");  // outside the basic plane
    struct Case {
        const char* Name;
        int Strings;
        int Length;
        bool Pairs;
    };
    // Length counts UTF-16 units of two bytes each. A text of 9000 units takes 18000 bytes and
    // must cross more than one boundary, since a record holds at most 8224.
    const Case cases[] = {
        {"short strings", 6000, 7, false},
        {"odd lengths", 900, 37, false},
        {"surrogate pairs everywhere", 700, 41, true},
        {"longer than a record", 5, 9000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        TrptBiff8Writer writer;
        const int xf = writer.addFormat({});
        ASSERT_TRUE(writer.beginSheet({QStringLiteral("s"), false, true}));
        std::vector<QString> texts;
        for (int i = 0; i < c.Strings; ++i) {
            // The leading number makes each text different, so none is shared and the table
            // reaches its full size.
            QString text = QStringLiteral("%1:").arg(i);
            while (text.size() < c.Length) {
                // Adding i moves the pairs from one string to the next, so that a record's end can
                // meet them at different offsets. A pair adds two units, so a text may end one
                // unit over Length.
                text += c.Pairs && (text.size() + i) % 3 == 0 ? pair : QStringLiteral("ب");
            }
            texts.push_back(text);
            // 200 cells to a row stay within the 256 columns, and the row number never goes back.
            ASSERT_TRUE(writer.writeText(i / 200, i % 200, text, xf));
        }
        const XlrdResult book = SaveAndRead(writer, dir);
        ASSERT_TRUE(book.Ok);
        const auto cells = CellTexts(book.sheet(0));
        for (int i = 0; i < c.Strings; ++i) {
            ASSERT_EQ(cells.value({i / 200, i % 200}), texts[i]) << i;
        }
        EXPECT_LE(book.Book[QStringLiteral("longest")].toInt(), 8224);
        // Type 60 is the CONTINUE record. Without this check the test could pass on a table that
        // was never split.
        EXPECT_GT(book.Book[QStringLiteral("records")].toObject()[QStringLiteral("60")].toInt(), 0);
    }
}

// More merged ranges than one record holds, and a stream large enough for the allocation
// table to need its extension sectors.
TEST(Biff8Writer, ManyMergesAndAStreamBeyondTheHeadersTable) {
    QTemporaryDir dir;
    TrptBiff8Writer writer;
    ASSERT_TRUE(writer.setSpoolFile(true));
    const int xf = writer.addFormat({});
    ASSERT_TRUE(writer.beginSheet({QStringLiteral("big"), false, true}));
    // The full height of a BIFF8 sheet, so the last row is 65535.
    constexpr int Rows = 65536;
    constexpr int Merges = 2500;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < 8; ++column) {
            ASSERT_TRUE(writer.writeNumber(row, column, row * 10 + column, xf));
        }
        // Even rows from 0 to 4998 give exactly 2500 ranges. They cover columns 8 and 9, which
        // hold no cells, so the cell count stays at 8 a row. Each range also reaches into the next
        // row, before that row is written.
        if (row < Merges * 2 && row % 2 == 0) {
            ASSERT_TRUE(writer.mergeCells(row, 8, row + 1, 9));
        }
    }
    const XlrdResult book = SaveAndRead(writer, dir);
    ASSERT_TRUE(book.Ok);
    // The header of a compound file lists 109 table sectors, each with 128 entries for sectors of
    // 512 bytes. Anything above 7143424 bytes therefore needs extension sectors.
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("book.xls"))).size(), 109LL * 128 * 512);
    const QJsonObject sheet = book.sheet(0);
    EXPECT_EQ(sheet[QStringLiteral("nrows")].toInt(), Rows);
    EXPECT_EQ(sheet[QStringLiteral("merged")].toArray().size(), Merges);
    // Type 229 is the merged cells record, which holds up to 1026 ranges. Rounding up, (2500 +
    // 1025) / 1026 gives 3 records.
    EXPECT_EQ(book.Book[QStringLiteral("records")].toObject()[QStringLiteral("229")].toInt(),
              (Merges + 1025) / 1026);
    const QJsonArray cells = sheet[QStringLiteral("cells")].toArray();
    ASSERT_EQ(cells.size(), Rows * 8);
    const QJsonArray last = cells.last().toArray();
    EXPECT_EQ(last[0].toInt(), Rows - 1);
    // The value encodes its place as row * 10 + column, so the last cell must hold 655357.
    EXPECT_EQ(last[3].toDouble(), (Rows - 1) * 10.0 + 7);
}

}  // namespace
}  // namespace report_engine
