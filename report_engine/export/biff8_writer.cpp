/*
 * Turns cell calls into BIFF8 records and, on saving, streams them out as the Workbook stream of a
 * compound file. Fonts, formats and colours are collected and named by index, and texts go into
 * one table shared by the sheets. Cells gather in blocks of 32 rows; when a row of another block
 * arrives, the finished block goes to the spool, its row records ahead of its cells. The sheets
 * share one spool and each owns a range of it, so they are filled one after another. save() builds
 * the records around each range, derives the sheet offsets from the sizes and writes everything
 * front to back.
 */
#include "report_engine/export/biff8_writer.h"

#include "report_engine/export/compound_file_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

namespace report_engine {
namespace {

// Record types.
constexpr std::uint16_t RtBof = 0x0809;
constexpr std::uint16_t RtEof = 0x000A;
constexpr std::uint16_t RtCodePage = 0x0042;
constexpr std::uint16_t RtWindow1 = 0x003D;
constexpr std::uint16_t RtFont = 0x0031;
constexpr std::uint16_t RtXf = 0x00E0;
constexpr std::uint16_t RtFormat = 0x041E;
constexpr std::uint16_t RtStyle = 0x0293;
constexpr std::uint16_t RtPalette = 0x0092;
constexpr std::uint16_t RtBoundSheet = 0x0085;
constexpr std::uint16_t RtSst = 0x00FC;
constexpr std::uint16_t RtContinue = 0x003C;
constexpr std::uint16_t RtHorizontalPageBreaks = 0x001B;
constexpr std::uint16_t RtDefColWidth = 0x0055;
constexpr std::uint16_t RtColInfo = 0x007D;
constexpr std::uint16_t RtDimensions = 0x0200;
constexpr std::uint16_t RtRow = 0x0208;
constexpr std::uint16_t RtLabelSst = 0x00FD;
constexpr std::uint16_t RtNumber = 0x0203;
constexpr std::uint16_t RtBlank = 0x0201;
constexpr std::uint16_t RtWindow2 = 0x023E;
constexpr std::uint16_t RtMergedCells = 0x00E5;

// The limit for the payload of one record, its 4-byte header not counted. sharedStrings() moves on
// to a CONTINUE record when it is reached.
constexpr qsizetype MaxRecordData = 8224;
constexpr int StyleFormats = 15;     // the built-in style formats 0 to 14
constexpr int FirstCellFormat = 16;  // format 15 is the default cell format
// Lies outside the palette indices 8 to 63, so it cannot be mistaken for a colour slot.
constexpr std::uint16_t AutoColour = 0x7FFF;
constexpr int FirstNumberFormat = 164;  // the indices below are the built-in number formats
constexpr int MaxNumberFormatLength = 255;

// The standard colours of indices 8 to 63, used where a report colour needs no slot of its own.
constexpr std::array<std::uint32_t, 56> DefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

void add8(QByteArray& data, std::uint8_t value) {
    data.append(static_cast<char>(value));
}
void add16(QByteArray& data, std::uint16_t value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    data.append(bytes, 2);
}
void add32(QByteArray& data, std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    data.append(bytes, 4);
}
void addDouble(QByteArray& data, double value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    data.append(bytes, 8);
}
// Count is in UTF-16 code units, not characters: a surrogate pair counts as two. On a
// little-endian machine the memory layout already matches the file, so the text is copied in one
// piece.
void addUtf16(QByteArray& data, const QChar* text, qsizetype count) {
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        data.append(reinterpret_cast<const char*>(text), count * 2);
    } else {
        for (qsizetype i = 0; i < count; ++i) {
            add16(data, text[i].unicode());
        }
    }
}

// Appends one whole record: type, payload length, payload. Nothing is split here, so a payload
// that may pass MaxRecordData has to be divided by the caller, as sharedStrings() and the merge
// loop of sheetTail() do.
void record(QByteArray& out, std::uint16_t type, const QByteArray& payload) {
    add16(out, type);
    add16(out, static_cast<std::uint16_t>(payload.size()));
    out.append(payload);
}

// A short text with a one-byte length, always as UTF-16.
QByteArray shortString(const QString& text) {
    QByteArray data;
    const qsizetype count = std::min<qsizetype>(text.size(), 255);
    add8(data, static_cast<std::uint8_t>(count));
    // The option byte: 1 means two bytes per character follow.
    add8(data, 1);
    addUtf16(data, text.constData(), count);
    return data;
}

// Makes a name fit for a sheet tab: reserved and control characters become underscores, then 31
// units are kept, so "Q1/Q2" turns into "Q1_Q2". An empty name becomes "Sheet", because a sheet
// has to have one.
QString sheetName(const QString& name) {
    QString clean = name;
    for (QChar& c : clean) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20) {
            c = u'_';
        }
    }
    clean = clean.left(31);
    return clean.isEmpty() ? QStringLiteral("Sheet") : clean;
}

}  // namespace

// What is remembered of a sheet until save(). Its row and cell records are not here but in the
// spool, between SpoolBegin and SpoolEnd (exclusive). The row and column bounds are inclusive,
// cover cells alone and stay -1 while the sheet has none.
struct TrptBiff8Writer::Sheet {
    TrptXlsSheetSettings Settings;
    // Ordered by column, which gives sheetHead() its column records in ascending order.
    std::map<int, int> ColumnWidths;  // 1/256 of a character
    std::vector<int> PageBreaks;
    std::vector<std::array<std::uint16_t, 4>> Merges;  // first row, last row, first col, last col
    qint64 SpoolBegin = 0;
    qint64 SpoolEnd = 0;
    int FirstRow = -1, LastRow = -1, FirstColumn = -1, LastColumn = -1;
};

// The default font is put in at index 0, so a format that leaves Font at 0 is valid without any
// addFont() call, and the built-in styles have a font to refer to. The spool starts in memory and
// is there from the beginning.
TrptBiff8Writer::TrptBiff8Writer() : m_palette(DefaultPalette.begin(), DefaultPalette.end()) {
    m_fonts.push_back(TrptXlsFont{});
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    m_spool = std::move(buffer);
}

// Defaulted here rather than in the header, since destroying the unique_ptr members needs the full
// definition of Sheet.
TrptBiff8Writer::~TrptBiff8Writer() = default;

// Swaps the spool for a new empty one. That is possible only while no sheet exists, because sheets
// record positions in the spool and a new device would not hold their cells.
bool TrptBiff8Writer::setSpoolFile(bool onDisk) {
    if (!m_sheets.empty()) {
        m_error = QStringLiteral("the cell spool is chosen before the first sheet");
        return false;
    }
    if (!onDisk) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        m_spool = std::move(buffer);
        return true;
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/report-xls-XXXXXX.tmp"));
    // The old spool is replaced only after the file has opened, so a failure here leaves the
    // writer usable with the spool it had.
    if (!file->open()) {
        m_error = QStringLiteral("cannot create a temporary file for the cells: %1")
                      .arg(file->errorString());
        return false;
    }
    // Unlinked at once: the cells stay reachable through the open file, and nothing is left
    // behind however the export ends, a crash included.
    QFile::remove(file->fileName());
    m_spool = std::move(file);
    return true;
}

// Gives the palette index of a colour, claiming a slot if the palette lacks it. Alpha is dropped
// first, so colours that differ only in alpha share a slot. An index is the position plus 8:
// 0xFF0000 stands at position 2 and gives 10.
std::uint16_t TrptBiff8Writer::colourIndex(std::uint32_t argb) {
    const std::uint32_t rgb = argb & 0xFFFFFF;
    const auto found = std::find(m_palette.begin(), m_palette.end(), rgb);
    if (found != m_palette.end()) {
        return static_cast<std::uint16_t>(8 + (found - m_palette.begin()));
    }
    // A colour of our own takes a slot from the end of the palette; the first slots keep the
    // standard colours that readers show by name.
    if (m_customColours < 40) {
        // Slots are handed out downwards: the first colour takes slot 55 (index 63), the fortieth
        // slot 16 (index 24). Slots 0 to 15 are never overwritten.
        const int slot = 55 - m_customColours++;
        m_palette[slot] = rgb;
        return static_cast<std::uint16_t>(8 + slot);
    }
    // The palette is full: the nearest colour it has.
    int best = 0;
    // Nearness is the sum of the squared differences of red, green and blue. -1 marks that nothing
    // has been compared yet, and on a tie the lower slot wins.
    long bestDistance = -1;
    for (int i = 0; i < static_cast<int>(m_palette.size()); ++i) {
        const long dr = long((m_palette[i] >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
        const long dg = long((m_palette[i] >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
        const long db = long(m_palette[i] & 0xFF) - long(rgb & 0xFF);
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<std::uint16_t>(8 + best);
}

// Returns the position in m_fonts, reusing an equal font. Fonts are never removed or reordered, so
// an index stays valid for the writer's life.
int TrptBiff8Writer::addFont(const TrptXlsFont& font) {
    const auto found = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (found != m_fonts.end()) {
        return static_cast<int>(found - m_fonts.begin());
    }
    // Called for its effect on the palette, not for the index: globals() is const and merely looks
    // colours up, so the slot has to be claimed now. Alpha 0 means the automatic colour, which
    // needs none.
    if ((font.Color >> 24) != 0) {
        colourIndex(font.Color);
    }
    m_fonts.push_back(font);
    return static_cast<int>(m_fonts.size()) - 1;
}

// The index counts the formats that globals() writes ahead of these: 15 style formats and the
// default cell format take 0 to 15, so the first format added here is 16 and the second 17. The
// order of writing there must stay in step with this.
int TrptBiff8Writer::addFormat(const TrptXlsFormat& format) {
    const auto found = std::find(m_formats.begin(), m_formats.end(), format);
    if (found != m_formats.end()) {
        return FirstCellFormat + static_cast<int>(found - m_formats.begin());
    }
    // A side without a line claims no palette slot, whatever its Color says, since slots for
    // custom colours are limited.
    for (const TrptXlsBorder* border : {&format.Left, &format.Right, &format.Top, &format.Bottom}) {
        if (border->Line != TrptXlsLine::None) {
            colourIndex(border->Color);
        }
    }
    if ((format.Fill >> 24) != 0) {
        colourIndex(format.Fill);
    }
    // Each picture is stored once, and its position decides its number: the first becomes 164, the
    // next 165. numberFormatRef in globals() relies on every picture of a format being in this
    // list.
    if (!format.NumberFormat.isEmpty() && std::find(m_numberFormats.begin(), m_numberFormats.end(),
                                                    format.NumberFormat) == m_numberFormats.end()) {
        m_numberFormats.push_back(format.NumberFormat);
    }
    m_formats.push_back(format);
    return FirstCellFormat + static_cast<int>(m_formats.size()) - 1;
}

// Closes a sheet that is still open, so endSheet() between two sheets may be left out. If that
// sheet cannot be flushed, no new one is started.
bool TrptBiff8Writer::beginSheet(const TrptXlsSheetSettings& settings) {
    if (m_sheet != nullptr && !endSheet()) {
        return false;
    }
    auto sheet = std::make_unique<Sheet>();
    sheet->Settings = settings;
    sheet->Settings.Name = sheetName(settings.Name);
    // The new sheet's range begins where the spool stands, which is its end. Both bounds are set
    // alike so that the range is empty until endSheet() moves the second.
    sheet->SpoolBegin = sheet->SpoolEnd = m_spool->pos();
    // The pointer has to be taken before the move empties the unique_ptr. It stays good when
    // m_sheets grows, as the Sheet itself does not move on the heap.
    m_sheet = sheet.get();
    m_sheets.push_back(std::move(sheet));
    m_block = -1;
    m_lastRow = -1;
    return true;
}

// Ignored without an open sheet or for a column out of range. Setting a column again replaces its
// width.
void TrptBiff8Writer::setColumnWidth(int column, double pixels) {
    if (m_sheet == nullptr || column < 0 || column >= MaxColumns) {
        return;
    }
    // Takes a character as 7 pixels wide: 70 pixels give 70 * 256 / 7 = 2560, which is 10
    // characters. The clamp keeps the result within the 16-bit field of the column record.
    m_sheet->ColumnWidths[column] =
        static_cast<int>(std::clamp(std::lround(pixels * 256.0 / 7.0), 0L, 65535L));
}

// The gate for each row and cell call: it checks limits and row order, and moves to the row's
// block, flushing the previous one. Callers must run it before they touch the block arrays or
// m_blockCells, or their data would land in the wrong block.
bool TrptBiff8Writer::checkCell(int row, int column) {
    if (m_sheet == nullptr) {
        m_error = QStringLiteral("a cell outside a sheet");
        return false;
    }
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns) {
        m_error = QStringLiteral("cell (%1, %2) is beyond the sheet's limits").arg(row).arg(column);
        return false;
    }
    // The same row may come again, but not an earlier one: its block may already be in the spool,
    // where nothing is changed afterwards.
    if (row < m_lastRow) {
        m_error = QStringLiteral("row %1 comes after a later row").arg(row);
        return false;
    }
    // Row 70 belongs to block 70 / 32 = 2 and has slot 70 % 32 = 6 in the block arrays.
    const int block = row / RowsPerBlock;
    if (block != m_block) {
        if (!flushBlock()) {
            return false;
        }
        m_block = block;
    }
    m_lastRow = row;
    // Set for a row that gets only a height too, so that flushBlock() writes a record for it.
    m_blockRowUsed[row % RowsPerBlock] = true;
    return true;
}

// Widens the row's column span; cells at columns 5 and then 2 leave 2 to 5. Slot row % 32 is the
// right one only because checkCell() has already switched to the row's block.
void TrptBiff8Writer::noteCell(int row, int column) {
    RowInfo& info = m_blockRows[row % RowsPerBlock];
    info.FirstColumn = info.FirstColumn < 0 ? column : std::min(info.FirstColumn, column);
    info.LastColumn = std::max(info.LastColumn, column);
}

// Counts as a visit to the row: it may flush the previous block, and earlier rows are refused from
// then on. Column 0 is passed just to satisfy the check. As nothing is returned, a refused row
// shows only in errorString().
void TrptBiff8Writer::setRowHeight(int row, int twips) {
    if (!checkCell(row, 0)) {
        return;
    }
    // The upper bound of 8180 twips is 409 points.
    m_blockRows[row % RowsPerBlock].Height = std::clamp(twips, 0, 8180);
}

// The cell holds only the number of its text in the shared table, so a repeated text is stored
// once. Writing "A", "B", "A" yields the numbers 0, 1, 0, with two strings and three uses.
bool TrptBiff8Writer::writeText(int row, int column, const QString& text, int format) {
    if (!checkCell(row, column)) {
        return false;
    }
    auto it = m_stringIndex.constFind(text);
    if (it == m_stringIndex.constEnd()) {
        // The number is the size of m_strings before the text is added, which is the position it
        // then takes. The hash and the vector have to grow together for this to hold.
        it = m_stringIndex.insert(text, static_cast<std::uint32_t>(m_strings.size()));
        m_strings.push_back(text);
    }
    // Counts cells, not distinct texts; the shared string table states both numbers.
    ++m_stringUses;
    // The most frequent record: built on the stack and appended at once.
    char cell[14];
    qToLittleEndian<std::uint16_t>(RtLabelSst, cell);
    // The length leaves out the 4 header bytes: row, column and format take 2 bytes each and the
    // string number 4, which makes 10 of the 14.
    qToLittleEndian<std::uint16_t>(10, cell + 2);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(row), cell + 4);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(column), cell + 6);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(format), cell + 8);
    qToLittleEndian<std::uint32_t>(it.value(), cell + 10);
    m_blockCells.append(cell, sizeof cell);
    noteCell(row, column);
    return true;
}

bool TrptBiff8Writer::writeNumber(int row, int column, double value, int format) {
    if (!checkCell(row, column)) {
        return false;
    }
    QByteArray& cells = m_blockCells;
    add16(cells, RtNumber);
    // Row, column and format at 2 bytes each, and 8 for the value.
    add16(cells, 14);
    add16(cells, static_cast<std::uint16_t>(row));
    add16(cells, static_cast<std::uint16_t>(column));
    add16(cells, static_cast<std::uint16_t>(format));
    addDouble(cells, value);
    noteCell(row, column);
    return true;
}

// Writes a cell with a format but no value, for instance to carry a border or a fill. It counts
// towards the sheet's used range like a filled one.
bool TrptBiff8Writer::writeBlank(int row, int column, int format) {
    if (!checkCell(row, column)) {
        return false;
    }
    char cell[10];
    qToLittleEndian<std::uint16_t>(RtBlank, cell);
    qToLittleEndian<std::uint16_t>(6, cell + 2);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(row), cell + 4);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(column), cell + 6);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(format), cell + 8);
    m_blockCells.append(cell, sizeof cell);
    noteCell(row, column);
    return true;
}

// Independent of the row order and of the current block: ranges are held in the sheet until
// save(), so they may name rows not yet written. Overlaps between ranges are not looked for.
bool TrptBiff8Writer::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    if (m_sheet == nullptr || firstRow < 0 || firstColumn < 0 || lastRow >= MaxRows ||
        lastColumn >= MaxColumns || lastRow < firstRow || lastColumn < firstColumn) {
        m_error = QStringLiteral("a merged range beyond the sheet's limits");
        return false;
    }
    // A single cell needs no merging, so this succeeds without storing anything.
    if (firstRow == lastRow && firstColumn == lastColumn) {
        return true;
    }
    // The checks above keep rows below 65536 and columns below 256, so nothing is lost in the
    // narrowing. The order of the four values is the order in which sheetTail() writes them.
    m_sheet->Merges.push_back(
        {static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(lastRow),
         static_cast<std::uint16_t>(firstColumn), static_cast<std::uint16_t>(lastColumn)});
    return true;
}

void TrptBiff8Writer::addPageBreak(int row) {
    // Keeps the list strictly ascending. A repeated or earlier row is dropped silently, and so is
    // row 0, which has nothing above it.
    if (m_sheet != nullptr && row > 0 && row < MaxRows &&
        (m_sheet->PageBreaks.empty() || m_sheet->PageBreaks.back() < row)) {
        m_sheet->PageBreaks.push_back(row);
    }
}

// Treats a short write as a failure, since the sheet ranges are measured by position in the spool.
bool TrptBiff8Writer::spool(const QByteArray& data) {
    if (m_spool->write(data) != data.size()) {
        m_error = QStringLiteral("cannot keep the cells: %1").arg(m_spool->errorString());
        return false;
    }
    return true;
}

// Moves the current block to the spool and clears it for the next. Row records can be written only
// now, because each states the columns its row uses, and cells of a row may arrive in any order.
bool TrptBiff8Writer::flushBlock() {
    if (m_block < 0) {
        return true;
    }
    QByteArray rows;
    for (int i = 0; i < RowsPerBlock; ++i) {
        if (!m_blockRowUsed[i]) {
            continue;
        }
        const int row = m_block * RowsPerBlock + i;
        const RowInfo& info = m_blockRows[i];
        add16(rows, RtRow);
        add16(rows, 16);
        add16(rows, static_cast<std::uint16_t>(row));
        // The last column is exclusive: cells in columns 2 to 5 give 2 and 6. A row with only a
        // height has -1 in both fields and comes out as 0 and 0.
        add16(rows, static_cast<std::uint16_t>(std::max(info.FirstColumn, 0)));
        add16(rows, static_cast<std::uint16_t>(info.LastColumn + 1));
        add16(rows, static_cast<std::uint16_t>(info.Height < 0 ? 255 : info.Height));
        add16(rows, 0);
        add16(rows, 0);
        // Bit 8 is always set; bit 6 marks a height of our own rather than the font's.
        add16(rows, info.Height < 0 ? 0x0100 : 0x0140);
        // The default cell format, index 15.
        add16(rows, 0x000F);
        // Rows that have a height but no cells do not extend the sheet's used range.
        if (info.FirstColumn >= 0) {
            Sheet& sheet = *m_sheet;
            sheet.FirstRow = sheet.FirstRow < 0 ? row : std::min(sheet.FirstRow, row);
            sheet.LastRow = std::max(sheet.LastRow, row);
            sheet.FirstColumn = sheet.FirstColumn < 0
                                    ? info.FirstColumn
                                    : std::min(sheet.FirstColumn, info.FirstColumn);
            sheet.LastColumn = std::max(sheet.LastColumn, info.LastColumn);
        }
    }
    // The rows go first: in a sheet, a block's row records stand ahead of its cell records.
    if (!spool(rows) || !spool(m_blockCells)) {
        return false;
    }
    m_blockRows.fill(RowInfo{});
    m_blockRowUsed.fill(false);
    m_blockCells.resize(0);  // keeps its storage for the next block
    m_block = -1;
    return true;
}

// Succeeds when no sheet is open, so save() can call it unconditionally. If the flush fails, the
// sheet stays open.
bool TrptBiff8Writer::endSheet() {
    if (m_sheet == nullptr) {
        return true;
    }
    if (!flushBlock()) {
        return false;
    }
    // Has to follow the flush, or the last block would fall outside the sheet's range.
    m_sheet->SpoolEnd = m_spool->pos();
    m_sheet = nullptr;
    m_block = -1;
    m_lastRow = -1;
    return true;
}

// Builds the records that precede a sheet's cells. It needs the finished sheet, as the used range
// is known only after the last flush.
QByteArray TrptBiff8Writer::sheetHead(const Sheet& sheet) const {
    QByteArray out;
    QByteArray bof;
    add16(bof, 0x0600);
    add16(bof, 0x0010);  // a worksheet
    add16(bof, 0x0DBB);
    add16(bof, 0x07CC);
    add32(bof, 0);
    add32(bof, 0x06);
    record(out, RtBof, bof);
    if (!sheet.PageBreaks.empty()) {
        QByteArray breaks;
        add16(breaks, static_cast<std::uint16_t>(sheet.PageBreaks.size()));
        for (int row : sheet.PageBreaks) {
            // Row, first column, last column: the break runs across columns 0 to 255.
            add16(breaks, static_cast<std::uint16_t>(row));
            add16(breaks, 0);
            add16(breaks, MaxColumns - 1);
        }
        record(out, RtHorizontalPageBreaks, breaks);
    }
    QByteArray defaultWidth;
    add16(defaultWidth, 8);
    record(out, RtDefColWidth, defaultWidth);
    for (const auto& [column, width] : sheet.ColumnWidths) {
        QByteArray info;
        // The record describes a range of columns; naming the same column as first and last gives
        // each width a record of its own.
        add16(info, static_cast<std::uint16_t>(column));
        add16(info, static_cast<std::uint16_t>(column));
        add16(info, static_cast<std::uint16_t>(width));
        add16(info, 0x000F);
        add16(info, 0);
        add16(info, 0);
        record(out, RtColInfo, info);
    }
    QByteArray dimensions;
    const bool empty = sheet.FirstRow < 0;
    // The first row and column are inclusive, the last ones exclusive: cells in rows 3 to 9 and
    // columns 1 to 4 give 3, 10, 1, 5. A sheet without cells gets zeros, as its bounds are still
    // -1.
    add32(dimensions, empty ? 0 : static_cast<std::uint32_t>(sheet.FirstRow));
    add32(dimensions, empty ? 0 : static_cast<std::uint32_t>(sheet.LastRow + 1));
    add16(dimensions, empty ? 0 : static_cast<std::uint16_t>(sheet.FirstColumn));
    add16(dimensions, empty ? 0 : static_cast<std::uint16_t>(sheet.LastColumn + 1));
    add16(dimensions, 0);
    record(out, RtDimensions, dimensions);
    return out;
}

// Builds the records that follow a sheet's cells: the view, the merged ranges and the closing EOF.
QByteArray TrptBiff8Writer::sheetTail(const Sheet& sheet, bool first) const {
    QByteArray out;
    QByteArray window;
    std::uint16_t options =
        0x0004 | 0x0010 | 0x0020 | 0x0080;  // headers, zeros, auto colour, outline
    if (sheet.Settings.GridLines) {
        options |= 0x0002;
    }
    if (sheet.Settings.RightToLeft) {
        options |= 0x0040;
    }
    // Exactly one sheet, the first, is selected and shown on opening. With grid lines and
    // left-to-right order its options come to 0x06B6, and those of the other sheets to 0x00B6.
    if (first) {
        options |= 0x0200 | 0x0400;  // selected, shown
    }
    add16(window, options);
    add16(window, 0);
    add16(window, 0);
    add16(window, 64);  // grid line colour: the system's
    add16(window, 0);
    add16(window, 0);
    add16(window, 0);
    add32(window, 0);
    record(out, RtWindow2, window);
    // One record takes 2 + 1026 * 8 = 8210 bytes at most, which stays below the record limit. 2000
    // ranges become two records of 1026 and 974; without ranges there is none.
    for (std::size_t begin = 0; begin < sheet.Merges.size(); begin += MaxMergesPerRecord) {
        const std::size_t end = std::min(sheet.Merges.size(), begin + MaxMergesPerRecord);
        QByteArray merges;
        add16(merges, static_cast<std::uint16_t>(end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            for (std::uint16_t value : sheet.Merges[i]) {
                add16(merges, value);
            }
        }
        record(out, RtMergedCells, merges);
    }
    record(out, RtEof, QByteArray());
    return out;
}

// The shared strings, split over CONTINUE records at the record limit. A string's header never
// splits; its characters may, but never inside a character (nor between the halves of a
// surrogate pair), and the part in a CONTINUE starts with its own option byte.
QByteArray TrptBiff8Writer::sharedStrings() const {
    QByteArray out;
    QByteArray current;
    std::uint16_t type = RtSst;
    add32(current, m_stringUses);
    add32(current, static_cast<std::uint32_t>(m_strings.size()));
    // Writes the collected bytes and starts anew. The first record is the SST itself, and those
    // after it are CONTINUE records.
    auto close = [&] {
        record(out, type, current);
        current.clear();
        type = RtContinue;
    };
    for (const QString& text : m_strings) {
        const qsizetype count = std::min<qsizetype>(text.size(), 32767);
        // The header is 3 bytes: a 2-byte length and the option byte. Room for the first character
        // is asked for as well, so that a header is not left alone at the end of a record.
        if (current.size() + 3 + (count > 0 ? 2 : 0) > MaxRecordData) {
            close();
        }
        add16(current, static_cast<std::uint16_t>(count));
        add8(current, 1);
        qsizetype done = 0;
        while (done < count) {
            // For a first string of 5000 characters, 8 + 3 bytes are taken, so (8224 - 11) / 2 =
            // 4106 characters fit. The next round finds 1 byte left, takes 0 and opens a CONTINUE,
            // where the other 894 follow the option byte.
            qsizetype take =
                std::min<qsizetype>(count - done, (MaxRecordData - current.size()) / 2);
            if (take < count - done && take > 0 && text[done + take - 1].isHighSurrogate()) {
                --take;
            }
            // Nothing fits, or only the first half of a surrogate pair would. A fresh record has
            // room for thousands of characters, so the loop cannot get stuck here.
            if (take <= 0) {
                close();
                add8(current, 1);
                continue;
            }
            addUtf16(current, text.constData() + done, take);
            done += take;
        }
    }
    close();
    return out;
}

// Builds the part of the stream ahead of the sheets. Fonts, cell formats and sheets are referred
// to by their position, so they must be written in the order of their vectors. save() calls this
// twice: with no offsets to learn the size, then with the real ones.
QByteArray TrptBiff8Writer::globals(const std::vector<qint64>& sheetOffsets) const {
    QByteArray out;
    QByteArray bof;
    add16(bof, 0x0600);
    add16(bof, 0x0005);  // the workbook globals
    add16(bof, 0x0DBB);
    add16(bof, 0x07CC);
    add32(bof, 0);
    add32(bof, 0x06);
    record(out, RtBof, bof);
    QByteArray codePage;
    add16(codePage, 1200);  // UTF-16
    record(out, RtCodePage, codePage);
    QByteArray window;
    add16(window, 0);
    add16(window, 0);
    add16(window, 0x4000);
    add16(window, 0x2000);
    add16(window, 0x0038);
    add16(window, 0);
    add16(window, 0);
    add16(window, 1);
    add16(window, 0x0258);
    record(out, RtWindow1, window);

    auto colour = [this](std::uint32_t argb) {
        const auto found = std::find(m_palette.begin(), m_palette.end(), argb & 0xFFFFFF);
        return static_cast<std::uint16_t>(
            found == m_palette.end() ? 8 : 8 + (found - m_palette.begin()));
    };
    for (const TrptXlsFont& font : m_fonts) {
        QByteArray data;
        // Between 1 point and about 409 points.
        add16(data, static_cast<std::uint16_t>(std::clamp(font.HeightTwips, 20, 8191)));
        // Bit 0 repeats the weight for readers that look only there.
        add16(data, static_cast<std::uint16_t>((font.Bold ? 0x01 : 0) | (font.Italic ? 0x02 : 0) |
                                               (font.StrikeOut ? 0x08 : 0)));
        add16(data, (font.Color >> 24) == 0 ? AutoColour : colour(font.Color));
        add16(data, font.Bold ? 700 : 400);
        add16(data, 0);
        add8(data, font.Underline ? 1 : 0);
        add8(data, 0);
        add8(data, 1);  // the default character set
        add8(data, 0);
        data.append(shortString(font.Name));
        record(out, RtFont, data);
    }
    for (std::size_t i = 0; i < m_numberFormats.size(); ++i) {
        const QString& picture = m_numberFormats[i];
        QByteArray data;
        add16(data, static_cast<std::uint16_t>(FirstNumberFormat + i));
        const qsizetype count = std::min<qsizetype>(picture.size(), MaxNumberFormatLength);
        add16(data, static_cast<std::uint16_t>(count));
        add8(data, 1);  // UTF-16
        addUtf16(data, picture.constData(), count);
        record(out, RtFormat, data);
    }
    // Looks up the number that the loop above gave the picture. addFormat() has stored it, so the
    // search finds it.
    auto numberFormatRef = [this](const QString& picture) -> std::uint16_t {
        if (picture.isEmpty()) {
            return 0;  // General
        }
        const auto found = std::find(m_numberFormats.begin(), m_numberFormats.end(), picture);
        return static_cast<std::uint16_t>(FirstNumberFormat + (found - m_numberFormats.begin()));
    };
    // Font index 4 is never written in this format: indices from 4 on name the record after.
    auto fontRef = [](int font) { return static_cast<std::uint16_t>(font < 4 ? font : font + 1); };

    auto xf = [&](const TrptXlsFormat* format) {
        QByteArray data;
        if (format == nullptr) {
            // The default cell format, child of the Normal style.
            add16(data, 0);
            add16(data, 0);
            add16(data, 0x0001);
            // 0x20 is the code of VAlign Bottom, 2, moved up four bits, with General as the
            // horizontal alignment.
            add8(data, 0x20);
            add8(data, 0);
            add8(data, 0);
            add8(data, 0);
            add32(data, 0);
            add32(data, 0);
            // Indices 64 and 65 lie beyond the palette and stand for the system's foreground and
            // background colours.
            add16(data, 64 | (65 << 7));
            return data;
        }
        add16(data, fontRef(format->Font));
        add16(data, numberFormatRef(format->NumberFormat));
        add16(data, 0x0001);  // locked, parent style 0
        // Horizontal alignment sits in bits 0 to 2, wrapping in bit 3, vertical alignment from bit
        // 4. Centred both ways with wrapping is 2 + 8 + 16 = 0x1A.
        add8(data, static_cast<std::uint8_t>(static_cast<int>(format->HAlign) |
                                             (format->Wrap ? 0x08 : 0) |
                                             (static_cast<int>(format->VAlign) << 4)));
        add8(data, static_cast<std::uint8_t>(std::clamp(format->Rotation, 0, 180)));
        add8(data, format->RightToLeft ? 0x80 : 0x40);  // reading order
        add8(data, 0xFC);                               // every attribute its own, not the style's
        auto line = [](const TrptXlsBorder& border) {
            return static_cast<std::uint32_t>(border.Line);
        };
        auto lineColour = [&](const TrptXlsBorder& border) -> std::uint32_t {
            return border.Line == TrptXlsLine::None ? 0 : colour(border.Color);
        };
        // The four line styles take 4 bits each from bit 0. The colours of the left and right
        // sides follow at bits 16 and 23, 7 bits each, which is enough for the highest index, 63.
        add32(data, line(format->Left) | (line(format->Right) << 4) | (line(format->Top) << 8) |
                        (line(format->Bottom) << 12) | (lineColour(format->Left) << 16) |
                        (lineColour(format->Right) << 23));
        const bool filled = (format->Fill >> 24) != 0;
        // The colours of the top and bottom sides take 7 bits each. The 1 at bit 26 is the solid
        // fill pattern; without it the fill colour below has no effect.
        add32(data, lineColour(format->Top) | (lineColour(format->Bottom) << 7) |
                        (filled ? (1u << 26) : 0));
        // A solid fill shows its foreground colour, so the report's fill goes into the low 7 bits.
        // Red, index 10, gives 10 + 65 * 128 = 8330.
        add16(data, static_cast<std::uint16_t>((filled ? colour(format->Fill) : 64) | (65 << 7)));
        return data;
    };
    // These take the indices 0 to 14 and must come before all cell formats. The first belongs to
    // the Normal style and is the parent of each cell format.
    for (int i = 0; i < StyleFormats; ++i) {
        QByteArray data;
        add16(data, 0);
        add16(data, 0);
        add16(data, 0xFFF5);  // a style: locked, hidden, no parent
        add8(data, 0x20);
        add8(data, 0);
        add8(data, 0);
        add8(data, i == 0 ? 0 : 0xF4);
        add32(data, 0);
        add32(data, 0);
        add16(data, 64 | (65 << 7));
        record(out, RtXf, data);
    }
    record(out, RtXf, xf(nullptr));
    for (const TrptXlsFormat& format : m_formats) {
        record(out, RtXf, xf(&format));
    }
    QByteArray style;
    add16(style, 0x8000);
    add8(style, 0);  // Normal
    add8(style, 0xFF);
    record(out, RtStyle, style);
    QByteArray palette;
    add16(palette, static_cast<std::uint16_t>(m_palette.size()));
    for (std::uint32_t rgb : m_palette) {
        add8(palette, static_cast<std::uint8_t>(rgb >> 16));
        add8(palette, static_cast<std::uint8_t>(rgb >> 8));
        add8(palette, static_cast<std::uint8_t>(rgb));
        add8(palette, 0);
    }
    record(out, RtPalette, palette);
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        QByteArray sheet;
        // With the empty list of the measuring call, 0 stands in for the offset; the field is 4
        // bytes either way.
        add32(sheet, i < sheetOffsets.size() ? static_cast<std::uint32_t>(sheetOffsets[i]) : 0);
        add8(sheet, 0);
        add8(sheet, 0);
        sheet.append(shortString(m_sheets[i]->Settings.Name));
        record(out, RtBoundSheet, sheet);
    }
    out.append(sharedStrings());
    record(out, RtEof, QByteArray());
    return out;
}

// Closes an open sheet and writes the workbook. The position of every sheet is needed in the
// globals, ahead of the sheets themselves, so all sizes are worked out before the first byte goes
// out.
bool TrptBiff8Writer::save(QIODevice& out) {
    if (!endSheet()) {
        return false;
    }
    // A workbook needs at least one sheet, so an empty one is added.
    if (m_sheets.empty()) {
        beginSheet(TrptXlsSheetSettings{});
        endSheet();
    }
    std::vector<QByteArray> heads, tails;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        heads.push_back(sheetHead(*m_sheets[i]));
        tails.push_back(sheetTail(*m_sheets[i], i == 0));
    }
    // The globals' size does not depend on the offsets they record.
    const qint64 globalsSize = globals({}).size();
    std::vector<qint64> offsets;
    qint64 size = globalsSize;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        // If the globals take 2000 bytes and the first sheet 100 + 500 + 50, the sheets start at
        // 2000 and 2650. The offsets count from the start of the Workbook stream, not of the file.
        offsets.push_back(size);
        size +=
            heads[i].size() + (m_sheets[i]->SpoolEnd - m_sheets[i]->SpoolBegin) + tails[i].size();
    }
    // Also guarantees that each offset fits the 32-bit field in the sheet list.
    if (size > 0x7FFFFFFF) {
        m_error = QStringLiteral("the workbook is too large for the format");
        return false;
    }
    const QByteArray head = globals(offsets);
    // Produces exactly the size bytes announced to the compound file writer: globals, then head,
    // cells and tail of each sheet, in the order used for the offsets.
    auto writeStream = [&](QIODevice& device, QString& error) {
        auto put = [&](const QByteArray& data) {
            if (device.write(data) != data.size()) {
                error = device.errorString();
                return false;
            }
            return true;
        };
        if (!put(head)) {
            return false;
        }
        for (std::size_t i = 0; i < m_sheets.size(); ++i) {
            if (!put(heads[i])) {
                return false;
            }
            if (!m_spool->seek(m_sheets[i]->SpoolBegin)) {
                error = m_spool->errorString();
                return false;
            }
            // Copies at most 1 MiB at a time, so cells spooled to disk are not all loaded into
            // memory at once.
            for (qint64 left = m_sheets[i]->SpoolEnd - m_sheets[i]->SpoolBegin; left > 0;) {
                const QByteArray chunk = m_spool->read(std::min<qint64>(left, 1 << 20));
                // Bytes are still due here, so an empty read is an error; going on would loop
                // forever.
                if (chunk.isEmpty()) {
                    error = QStringLiteral("cannot read the cells back: %1")
                                .arg(m_spool->errorString());
                    return false;
                }
                if (!put(chunk)) {
                    return false;
                }
                left -= chunk.size();
            }
            if (!put(tails[i])) {
                return false;
            }
        }
        return true;
    };
    const bool written =
        TrptCompoundFileWriter::write(out, QStringLiteral("Workbook"), size, writeStream, m_error);
    // Copying has moved the position. Back at the end, a sheet begun after this save adds to the
    // spool instead of overwriting cells already there.
    m_spool->seek(m_spool->size());
    return written;
}

}  // namespace report_engine
