#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace report_engine {

struct TrptXlsFont {
    QString Name = QStringLiteral("Arial");
    int HeightTwips = 200;  // 1/20 point
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    std::uint32_t Color = 0;  // ARGB; alpha 0: the automatic (window text) colour

    friend bool operator==(const TrptXlsFont&, const TrptXlsFont&) = default;
};

// The cell border line styles of the format, by their codes.
enum class TrptXlsLine : std::uint8_t {
    None = 0,
    Thin = 1,
    Medium = 2,
    Dashed = 3,
    Dotted = 4,
    Thick = 5,
    Double = 6,
    Hair = 7,
    MediumDashed = 8,
    DashDot = 9,
    MediumDashDot = 10,
    DashDotDot = 11,
    MediumDashDotDot = 12,
};

struct TrptXlsBorder {
    TrptXlsLine Line = TrptXlsLine::None;
    std::uint32_t Color = 0xFF000000;  // ARGB

    friend bool operator==(const TrptXlsBorder&, const TrptXlsBorder&) = default;
};

enum class TrptXlsHAlign : std::uint8_t {
    General = 0,
    Left = 1,
    Center = 2,
    Right = 3,
    Justify = 5
};
enum class TrptXlsVAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2 };

struct TrptXlsFormat {
    int Font = 0;  // index from addFont()
    TrptXlsHAlign HAlign = TrptXlsHAlign::General;
    TrptXlsVAlign VAlign = TrptXlsVAlign::Bottom;
    bool Wrap = false;
    int Rotation = 0;  // the format's code: 0 to 90 counter-clockwise, 91 to 180 clockwise
    bool RightToLeft = false;
    TrptXlsBorder Left, Right, Top, Bottom;
    std::uint32_t Fill = 0;  // ARGB; alpha 0: no fill
    // How a number cell shows its value, in the format's own picture syntax ("#,##0.00"); empty:
    // General.
    QString NumberFormat;

    friend bool operator==(const TrptXlsFormat&, const TrptXlsFormat&) = default;
};

struct TrptXlsSheetSettings {
    QString Name;
    bool RightToLeft = false;
    bool GridLines = true;
};

// Writes a BIFF8 workbook (the .xls format) into a compound file, without any outside library.
//
// Use: add fonts and formats (each is kept once; the index of an equal one comes back), then for
// each sheet beginSheet(), its column widths, its rows in ascending order (row height, cells,
// merges, page breaks), endSheet(); finally save(). The rows of a sheet come in ascending order,
// each with its height and its cells (in any order) before the next row's. Cells are written into a
// spool as they come (in memory, or with setSpoolFile(true) in a temporary file that is removed
// with the writer), so only the shared strings, formats and merged ranges stay in memory.
//
// Failures are reported as false with errorString(), as QSaveFile does.
class TrptBiff8Writer {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxMergesPerRecord = 1026;

    TrptBiff8Writer();
    ~TrptBiff8Writer();
    TrptBiff8Writer(const TrptBiff8Writer&) = delete;
    TrptBiff8Writer& operator=(const TrptBiff8Writer&) = delete;

    // Before the first sheet: keep the cell records in a temporary file instead of in memory.
    bool setSpoolFile(bool onDisk);

    int addFont(const TrptXlsFont& font);
    // Returns the cell format's index for the cell calls.
    int addFormat(const TrptXlsFormat& format);

    bool beginSheet(const TrptXlsSheetSettings& settings);
    // Width in pixels at 96 dpi, turned into the format's 1/256 of a character.
    void setColumnWidth(int column, double pixels);
    void setRowHeight(int row, int twips);
    bool writeText(int row, int column, const QString& text, int format);
    bool writeNumber(int row, int column, double value, int format);
    bool writeBlank(int row, int column, int format);
    bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn);
    // A page break above row.
    void addPageBreak(int row);
    bool endSheet();

    // The compound file with the workbook, written front to back into out.
    bool save(QIODevice& out);

    int sheetCount() const { return static_cast<int>(m_sheets.size()); }
    QString errorString() const { return m_error; }

    // Twips per report unit (96 per inch): 1440 / 96.
    static constexpr int TwipsPerUnit = 15;

private:
    struct Sheet;
    struct RowInfo {
        int Height = -1;  // twips; -1: default
        int FirstColumn = -1;
        int LastColumn = -1;
    };

    bool checkCell(int row, int column);
    void noteCell(int row, int column);
    bool flushBlock();
    bool spool(const QByteArray& data);
    std::uint16_t colourIndex(std::uint32_t argb);
    QByteArray globals(const std::vector<qint64>& sheetOffsets) const;
    QByteArray sheetHead(const Sheet& sheet) const;
    QByteArray sheetTail(const Sheet& sheet, bool first) const;
    QByteArray sharedStrings() const;

    std::vector<TrptXlsFont> m_fonts;
    std::vector<TrptXlsFormat> m_formats;
    std::vector<QString> m_numberFormats;  // pictures of indices FirstNumberFormat on
    std::vector<std::uint32_t> m_palette;  // 56 colours: indices 8 to 63
    int m_customColours = 0;

    QHash<QString, std::uint32_t> m_stringIndex;
    std::vector<QString> m_strings;
    std::uint32_t m_stringUses = 0;

    std::vector<std::unique_ptr<Sheet>> m_sheets;
    Sheet* m_sheet = nullptr;  // the sheet being written
    // The block of 32 rows being written: its rows and their cell records, in row order.
    static constexpr int RowsPerBlock = 32;
    int m_block = -1;
    int m_lastRow = -1;
    std::array<RowInfo, RowsPerBlock> m_blockRows;
    std::array<bool, RowsPerBlock> m_blockRowUsed{};
    QByteArray m_blockCells;

    std::unique_ptr<QIODevice> m_spool;
    QString m_error;
};

}  // namespace report_engine
