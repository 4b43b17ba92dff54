/*
 * Turns positioned page items into the rows and columns of a right-to-left workbook, in two passes
 * over the chosen pages. The first pass collects the left and right edges of the exported items,
 * because the column cuts and widths must be fixed before the first sheet begins. The second hands
 * each page's items to a GridWriter, which cuts that page's rows, gives every grid position to at
 * most one cell and passes merges, heights and cells to the BIFF8 writer. A page that doesn't fit
 * below the rows already written goes to a further sheet. The target device is touched only at the
 * end, when the writer saves.
 */
#include "report_engine/export/xls_grid.h"

#include "report_engine/export/biff8_writer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace report_engine {
namespace {

// Both passes must ask this with the same arguments, or the second would lay items whose edges
// never became column cuts. DataOnly decides alone and leaves the header and footer setting
// without effect. First and last refer to the chosen pages: for pages 3, 5 and 7, the header comes
// from 3 and the footer from 7.
bool exported(const TrptPreparedItem& item, const TrptXlsGridOptions& options, bool firstPage,
              bool lastPage) {
    const TrptPreparedBandKind kind = item.bandKind();
    if (options.DataOnly) {
        return kind == TrptPreparedBandKind::MasterData;
    }
    if (options.SuppressPageHeadersFooters) {
        if (kind == TrptPreparedBandKind::PageHeader && !firstPage) {
            return false;
        }
        if (kind == TrptPreparedBandKind::PageFooter && !lastPage) {
            return false;
        }
    }
    return true;
}

// The border of one frame side, as the page draws it: the side's width picks the weight, the
// frame's style the pattern.
TrptXlsBorder borderOf(const TrptPreparedStyle& style, int bit) {
    // The bit selects one side of the frame. A colour whose top byte is zero is fully transparent,
    // so such a side gets no border, just like one without width.
    if ((style.FrameTyp & bit) == 0 || (style.FrameColor >> 24) == 0 || style.FrameWidth <= 0) {
        return {};
    }
    const double width = style.FrameWidth;
    // A width of 1.4 gives weight 0, 1.5 gives 1 and 2.5 gives 2. Only the solid line tells all
    // three apart: the dashed patterns have one heavier form for weights 1 and 2, and dotted and
    // double ignore the weight.
    const int weight = width < 1.5 ? 0 : width < 2.5 ? 1 : 2;  // thin, medium, thick
    TrptXlsLine line = TrptXlsLine::Thin;
    switch (style.FrameStyle) {
        case 1:
            line = weight == 0 ? TrptXlsLine::Dashed : TrptXlsLine::MediumDashed;
            break;
        case 2:
            line = TrptXlsLine::Dotted;
            break;
        case 3:
            line = weight == 0 ? TrptXlsLine::DashDot : TrptXlsLine::MediumDashDot;
            break;
        case 4:
            line = weight == 0 ? TrptXlsLine::DashDotDot : TrptXlsLine::MediumDashDotDot;
            break;
        case 5:
            line = TrptXlsLine::Double;
            break;
        default:
            line = weight == 0   ? TrptXlsLine::Thin
                   : weight == 1 ? TrptXlsLine::Medium
                                 : TrptXlsLine::Thick;
            break;
    }
    return {line, style.FrameColor};
}

// The sheet's number format for a memo's numeric picture: digits, a thousands separator and
// decimals mean the same in both and are kept; any other picture shows as General, so that no
// number shows other than the report prints it.
QString sheetNumberFormat(const QString& picture) {
    // The whole-number part needs at least one 0. So "#,##0.00" is kept, while "#.##", "0.00%" and
    // an empty picture give an empty string.
    static const QRegularExpression simple(QStringLiteral("^[#0,]*0[#0,]*(\\.[#0]+)?$"));
    return simple.match(picture).hasMatch() ? picture : QString();
}

struct Cell {
    // The bounds are inclusive, and rows count from the first row of the set being laid; m_row is
    // added only when the cell goes to the writer.
    int Row, Column, LastRow, LastColumn;
    QString Text;
    // Index returned by the writer's addFormat().
    int Format;
    std::optional<double> Number;  // a number cell, Text being how the report prints it
};

// Holds the position in the workbook between pages. The order of calls matters: setColumns()
// before beginSheet(), which passes on the widths, and beginSheet() before lay(). The options and
// the writer are kept by reference and must outlive this object.
class GridWriter {
public:
    GridWriter(const TrptXlsGridOptions& options, TrptBiff8Writer& writer)
        : m_options(options), m_writer(writer), m_tolerance(options.Wysiwyg ? 0.5 : 10.0) {}

    void setColumns(std::vector<double> cuts) { m_columnCuts = std::move(cuts); }
    int columnCount() const {
        // N cuts bound N - 1 intervals. With no cut or a single one there is still one column, so
        // that every item has a place to go.
        return std::min<int>(std::max<int>(static_cast<int>(m_columnCuts.size()) - 1, 1),
                             TrptBiff8Writer::MaxColumns);
    }

    bool beginSheet() {
        ++m_sheets;
        TrptXlsSheetSettings settings;
        // The sheets are named "Sheet", "Sheet 2", "Sheet 3" with the default name.
        settings.Name = m_sheets == 1
                            ? m_options.SheetName
                            : QStringLiteral("%1 %2").arg(m_options.SheetName).arg(m_sheets);
        settings.RightToLeft = true;
        settings.GridLines = m_options.GridLines;
        if (!m_writer.beginSheet(settings)) {
            return false;
        }
        // Zero or negative when there are fewer than two cuts; the loop then sets no width.
        const int columns = static_cast<int>(m_columnCuts.size()) - 1;
        for (int k = 0; k < columns; ++k) {
            const int column = sheetColumn(k);
            if (column >= 0) {
                m_writer.setColumnWidth(column, m_columnCuts[k + 1] - m_columnCuts[k]);
            }
        }
        // Rows restart with each sheet, while m_rowsWritten keeps counting over all of them.
        m_row = 0;
        return true;
    }

    // Lays one set of items (a page, or the header that opens a further sheet) below the rows
    // written so far. Returns false on a writer failure.
    bool lay(const std::vector<const TrptPreparedItem*>& items, bool pageBreakBefore) {
        // A page without exported items takes no row and adds no page break.
        if (items.empty()) {
            return true;
        }
        std::vector<double> edges;
        edges.reserve(items.size() * 2);
        for (const TrptPreparedItem* item : items) {
            edges.push_back(item->Box.top());
            edges.push_back(item->Box.bottom());
        }
        const std::vector<double> rowCuts = TrptXlsGrid::cuts(std::move(edges), m_tolerance);
        // When all edges fall within the tolerance there is one cut, for example edges 0 and 8
        // with tolerance 10; the items then share a single band.
        const int bands = std::max<int>(static_cast<int>(rowCuts.size()) - 1, 1);

        struct Span {
            const TrptPreparedItem* Item;
            int Top, Bottom;  // row bands, Bottom exclusive
        };
        std::vector<Span> spans;
        std::vector<bool> covered(bands, false);
        for (const TrptPreparedItem* item : items) {
            int top = TrptXlsGrid::nearestCut(rowCuts, item->Box.top());
            int bottom = TrptXlsGrid::nearestCut(rowCuts, item->Box.bottom());
            // Every item gets at least one band inside the grid. With cuts 0, 20 and 40, a flat
            // line at 40 snaps to cut 2 at both ends; its top is moved back to band 1 and its
            // bottom stays 2.
            top = std::min(top, bands - 1);
            bottom = std::max(bottom, top + 1);
            spans.push_back({item, top, bottom});
            for (int r = top; r < bottom; ++r) {
                covered[r] = true;
            }
        }
        // Sheet rows of the bands: empty bands are kept or dropped as the options say.
        std::vector<int> sheetRow(bands + 1, -1);
        int rows = 0;
        for (int r = 0; r < bands; ++r) {
            // A dropped band gets the number of the next kept one. If the middle one of three
            // bands is empty and dropped, sheetRow is 0, 1, 1, 2 and rows is 2, so the row before
            // sheetRow[Bottom] is the last row of a span.
            sheetRow[r] = rows;
            if (covered[r] || m_options.EmptyLines) {
                ++rows;
            }
        }
        sheetRow[bands] = rows;
        // Tested before anything of this set reaches the writer, so that overflow() can lay the
        // same items again from the start.
        if (m_row + rows > TrptBiff8Writer::MaxRows) {
            return overflow(items, pageBreakBefore);
        }
        // A break at the top of a sheet would have no rows above it.
        if (pageBreakBefore && m_row > 0) {
            m_writer.addPageBreak(m_row);
        }
        // -1 means that no height is set. It remains in the single-cut case, where there is no
        // second cut to measure to.
        std::vector<int> heights(rows, -1);
        for (int r = 0; r < bands; ++r) {
            if ((covered[r] || m_options.EmptyLines) && r + 1 < static_cast<int>(rowCuts.size())) {
                heights[sheetRow[r]] = static_cast<int>(
                    std::lround((rowCuts[r + 1] - rowCuts[r]) * TrptBiff8Writer::TwipsPerUnit));
            }
        }

        // The page's cells on a dense grid (its rows by the sheet's columns): which cell's range
        // each position belongs to. Rows are counted from the page's first row here.
        const int columns = columnCount();
        // The two buffers are touched only after the overflow branch has returned, because the
        // nested lay() calls made there use the same ones.
        std::vector<Cell>& cells = m_cells;
        cells.clear();
        std::vector<int>& owner = m_owner;
        owner.assign(static_cast<std::size_t>(rows) * columns, -1);
        auto at = [&](int r, int c) -> int& {
            return owner[static_cast<std::size_t>(r) * columns + c];
        };
        for (const Span& span : spans) {
            const int first = sheetRow[span.Top];
            const int last = sheetRow[span.Bottom] - 1;
            if (last < first) {
                continue;  // only on dropped rows: cannot happen, a covered row is kept
            }
            // Already mirrored: left is the lower sheet column, which holds the item's right edge
            // on the page.
            auto [left, right] = columnRange(*span.Item);
            Cell cell{first,
                      left,
                      last,
                      right,
                      textOf(*span.Item),
                      formatOf(*span.Item->Style),
                      m_options.AsText ? std::nullopt : span.Item->Number};
            // Items claim positions in the order they come, so an earlier item keeps its full
            // range and a later one gives way.
            bool free = true;
            for (int r = cell.Row; r <= cell.LastRow && free; ++r) {
                for (int c = cell.Column; c <= cell.LastColumn && free; ++c) {
                    free = at(r, c) < 0;
                }
            }
            if (!free) {
                // Overlapping objects: the later one keeps its first cell only, or, when that
                // cell is taken too, adds its text to the cell that has it, so that no text is
                // lost.
                cell.LastRow = cell.Row;
                cell.LastColumn = cell.Column;
                if (const int other = at(cell.Row, cell.Column); other >= 0) {
                    // Only the text is taken over; the later item's format and number are lost. An
                    // empty text changes nothing, so the cell may stay a number. Since truncation
                    // happens per item, the joined text can be longer than TruncatedLength.
                    if (!cell.Text.isEmpty()) {
                        QString& text = cells[other].Text;
                        text += text.isEmpty() ? cell.Text : u'\n' + cell.Text;
                        // Two texts in one cell are no longer one number.
                        cells[other].Number.reset();
                    }
                    continue;
                }
            }
            for (int r = cell.Row; r <= cell.LastRow; ++r) {
                for (int c = cell.Column; c <= cell.LastColumn; ++c) {
                    // This is the index the cell gets from the push_back below.
                    at(r, c) = static_cast<int>(cells.size());
                }
            }
            cells.push_back(std::move(cell));
        }
        for (const Cell& cell : cells) {
            // No position belongs to two cells, so the merged ranges of a page cannot overlap.
            // With MergeCells off the range stays separate cells, but its further positions are
            // still written as blanks in the cell's format.
            if (m_options.MergeCells &&
                (cell.LastRow > cell.Row || cell.LastColumn > cell.Column) &&
                !m_writer.mergeCells(m_row + cell.Row, cell.Column, m_row + cell.LastRow,
                                     cell.LastColumn)) {
                return false;
            }
        }
        // Rows go to the writer in order, each with its height before its cells; the blanks of
        // a merged range carry its format.
        for (int r = 0; r < rows; ++r) {
            if (heights[r] >= 0) {
                m_writer.setRowHeight(m_row + r, heights[r]);
            }
            for (int c = 0; c < columns; ++c) {
                const int index = at(r, c);
                // Nothing is written where no item lies.
                if (index < 0) {
                    continue;
                }
                const Cell& cell = cells[index];
                const bool first = r == cell.Row && c == cell.Column;
                const bool ok = !first ? m_writer.writeBlank(m_row + r, c, cell.Format)
                                : cell.Number
                                    ? m_writer.writeNumber(m_row + r, c, *cell.Number, cell.Format)
                                    : m_writer.writeText(m_row + r, c, cell.Text, cell.Format);
                if (!ok) {
                    return false;
                }
            }
        }
        // Advanced only after the whole set is written, since every row above is counted from the
        // old value.
        m_row += rows;
        m_rowsWritten += rows;
        return true;
    }

    // The items are not owned; write() keeps the first page alive for as long as they may be laid
    // again.
    void setHeader(std::vector<const TrptPreparedItem*> header) { m_header = std::move(header); }
    int sheets() const { return m_sheets; }
    int rowsWritten() const { return m_rowsWritten; }

private:
    // A further sheet, opened by the column header again, takes the items that did not fit.
    bool overflow(const std::vector<const TrptPreparedItem*>& items, bool pageBreakBefore) {
        // The flag also ends the recursion: lay() calls this method, which calls lay() again, and
        // a second overflow inside it fails instead of opening sheet after sheet.
        if (m_row == 0 || m_inOverflow) {
            // Even an empty sheet cannot hold these rows: more than the format allows at once.
            return fail(QStringLiteral("one page has more rows than a sheet holds"));
        }
        m_inOverflow = true;
        // beginSheet() sets m_row back to 0 and passes the column widths again for the new sheet.
        bool ok = m_writer.endSheet() && beginSheet();
        // Pages that carry their own header (not continuous) need no second one.
        const bool headerInItems =
            std::any_of(items.begin(), items.end(), [](const TrptPreparedItem* item) {
                return item->bandKind() == TrptPreparedBandKind::PageHeader;
            });
        if (ok && !headerInItems) {
            // With DataOnly no page header was collected, so this lays nothing and succeeds.
            ok = lay(m_header, false);
        }
        ok = ok && lay(items, pageBreakBefore);
        m_inOverflow = false;
        return ok;
    }

    bool fail(const QString& message) {
        m_error = message;
        return false;
    }

public:
    // A message set by fail() goes first, because in that case the writer itself may have nothing
    // to report.
    QString error() const { return m_error.isEmpty() ? m_writer.errorString() : m_error; }

private:
    // Sheet column of column interval k (counted from the left): the rightmost is column 0.
    int sheetColumn(int k) const {
        const int columns = static_cast<int>(m_columnCuts.size()) - 1;
        // With three intervals, k = 0 becomes column 2 and k = 2 becomes column 0. Intervals
        // beyond the sheet's limit all fall into its last column.
        return std::min(columns - 1 - k, TrptBiff8Writer::MaxColumns - 1);
    }

    std::pair<int, int> columnRange(const TrptPreparedItem& item) const {
        const int intervals = std::max<int>(static_cast<int>(m_columnCuts.size()) - 1, 1);
        // The right cut is exclusive, and mirroring swaps the ends. With cuts 0, 50, 100 and 200,
        // an item from 0 to 100 has left 0 and right 2, covers intervals 0 and 1, and gets sheet
        // columns 1 to 2. The lower limit of 0 in the result serves the case of fewer than two
        // cuts, where sheetColumn() is negative.
        int left = std::min(TrptXlsGrid::nearestCut(m_columnCuts, item.Box.left()), intervals - 1);
        int right = std::max(TrptXlsGrid::nearestCut(m_columnCuts, item.Box.right()), left + 1);
        return {std::max(sheetColumn(right - 1), 0), std::max(sheetColumn(left), 0)};
    }

    QString textOf(const TrptPreparedItem& item) const {
        if (m_options.TruncateLongTexts && item.Text.size() > TrptXlsGridOptions::TruncatedLength) {
            qsizetype length = TrptXlsGridOptions::TruncatedLength;
            // Lengths count UTF-16 units. If the 900th unit opens a surrogate pair, the text is
            // cut at 899.
            if (item.Text[length - 1].isHighSurrogate()) {
                --length;  // never half a character
            }
            return item.Text.left(length);
        }
        return item.Text;
    }

    // Translates each style object once and remembers the index by the object's address, so an
    // address must stand for the same style during the whole export.
    int formatOf(const TrptPreparedStyle& style) {
        if (const auto found = m_formats.find(&style); found != m_formats.end()) {
            return found->second;
        }
        TrptXlsFormat format;
        if (!m_options.AsText) {
            format.NumberFormat = sheetNumberFormat(style.NumberFormat);
        }
        // These two hold for plain cells; with Styles on, both are replaced by the item's own
        // settings.
        format.Wrap = true;
        format.VAlign = TrptXlsVAlign::Top;
        if (m_options.Styles) {
            TrptXlsFont font;
            font.Name = style.Font.Name;
            font.HeightTwips =
                static_cast<int>(std::lround(style.Font.Height * TrptBiff8Writer::TwipsPerUnit));
            font.Bold = style.Font.Bold;
            font.Italic = style.Font.Italic;
            font.Underline = style.Font.Underline;
            font.StrikeOut = style.Font.StrikeOut;
            font.Color = style.Color;
            format.Font = m_writer.addFont(font);
            // The frame's side bits are 1 left, 2 right, 4 top and 8 bottom.
            format.Left = borderOf(style, 1);
            format.Right = borderOf(style, 2);
            format.Top = borderOf(style, 4);
            format.Bottom = borderOf(style, 8);
            switch (style.HAlign) {
                case TrptTextHAlign::Left:
                    format.HAlign = TrptXlsHAlign::Left;
                    break;
                case TrptTextHAlign::Right:
                    format.HAlign = TrptXlsHAlign::Right;
                    break;
                case TrptTextHAlign::Center:
                    format.HAlign = TrptXlsHAlign::Center;
                    break;
                case TrptTextHAlign::Justify:
                    format.HAlign = TrptXlsHAlign::Justify;
                    break;
            }
            format.VAlign = style.VAlign == TrptTextVAlign::Top      ? TrptXlsVAlign::Top
                            : style.VAlign == TrptTextVAlign::Center ? TrptXlsVAlign::Center
                                                                     : TrptXlsVAlign::Bottom;
            format.Wrap = style.WordWrap;
            // Turned a quarter counter-clockwise is 90; clockwise (270) is the format's 180.
            format.Rotation = style.Rotation == 90 ? 90 : style.Rotation == 270 ? 180 : 0;
            format.RightToLeft = style.RightToLeft;
            // A fill whose top byte is zero is transparent and must not become a solid colour.
            if (m_options.Background && (style.FillColor >> 24) != 0) {
                format.Fill = style.FillColor;
            }
        }
        const int index = m_writer.addFormat(format);
        m_formats.emplace(&style, index);
        return index;
    }

    const TrptXlsGridOptions& m_options;
    TrptBiff8Writer& m_writer;
    double m_tolerance;
    std::vector<double> m_columnCuts;
    std::map<const TrptPreparedStyle*, int> m_formats;
    std::vector<const TrptPreparedItem*> m_header;
    std::vector<Cell> m_cells;  // reused from page to page
    // For each position, row by row, the index into m_cells, or -1 where it is free.
    std::vector<int> m_owner;
    // The next free row of the current sheet.
    int m_row = 0;
    // Includes the header rows repeated on further sheets.
    int m_rowsWritten = 0;
    int m_sheets = 0;
    bool m_inOverflow = false;
    QString m_error;
};

}  // namespace

// Each edge is compared with the last cut, not with the edge before it, so a chain of close edges
// cannot drift into one cut. With tolerance 10, the edges 0, 6, 12 and 20 give the cuts 0 and 12.
// A distance of exactly the tolerance still shares the cut.
std::vector<double> TrptXlsGrid::cuts(std::vector<double> edges, double tolerance) {
    std::sort(edges.begin(), edges.end());
    std::vector<double> result;
    for (double edge : edges) {
        if (result.empty() || edge - result.back() > tolerance) {
            result.push_back(edge);
        }
    }
    return result;
}

// The cuts must be sorted. Values outside them take the first or last index, and a tie goes to the
// lower cut: with cuts 0 and 12, 6 gives 0 and 7 gives 1. An edge can therefore snap to the cut
// after its own run, as 10 does here.
int TrptXlsGrid::nearestCut(const std::vector<double>& cuts, double value) {
    if (cuts.empty()) {
        return 0;
    }
    const auto above = std::lower_bound(cuts.begin(), cuts.end(), value);
    if (above == cuts.begin()) {
        return 0;
    }
    if (above == cuts.end()) {
        return static_cast<int>(cuts.size()) - 1;
    }
    const auto below = above - 1;
    return static_cast<int>((value - *below <= *above - value ? below : above) - cuts.begin());
}

bool TrptXlsGrid::write(const TrptPreparedReport& report, const QList<int>& pages,
                        const TrptXlsGridOptions& options, QIODevice& out, QString& error,
                        const TrptXlsProgress& progress, TrptXlsGridResult* result) {
    // These values cut the columns; GridWriter holds the same pair for the rows, and the two
    // should be changed together.
    const double tolerance = options.Wysiwyg ? 0.5 : 10.0;
    QList<int> chosen;
    // Indices outside the report are skipped, while order and duplicates are kept. If none
    // remains, the result is a workbook with one empty sheet.
    for (int page : pages) {
        if (page >= 0 && page < report.pageCount()) {
            chosen.append(page);
        }
    }
    // Each page counts twice, once per pass: five pages make ten steps.
    const int steps = static_cast<int>(chosen.size()) * 2;
    int done = 0;
    auto step = [&] {
        if (progress && !progress(++done, steps)) {
            error = QStringLiteral("the export was cancelled");
            return false;
        }
        return true;
    };

    // A page the page cache cannot give back fails the export (pageAt() throws for it), like a
    // failing target: a workbook without it would look complete.
    auto read = [&](int index, std::shared_ptr<const TrptPreparedPage>& page) {
        try {
            page = report.pageAt(index);
            return true;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
    };

    // The columns first, from every exported item of every page.
    std::vector<double> edges;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // Released at the end of each turn, so this pass keeps only coordinates.
        std::shared_ptr<const TrptPreparedPage> page;
        if (!read(chosen[i], page)) {
            return false;
        }
        for (const TrptPreparedItem& item : page->Items) {
            if (exported(item, options, i == 0, i + 1 == chosen.size())) {
                edges.push_back(item.Box.left());
                edges.push_back(item.Box.right());
            }
        }
        if (!step()) {
            return false;
        }
    }

    TrptBiff8Writer writer;
    if (!writer.setSpoolFile(options.UseFileCache)) {
        error = writer.errorString();
        return false;
    }
    GridWriter grid(options, writer);
    // Must come before beginSheet(), which reads the cuts for the widths.
    grid.setColumns(cuts(std::move(edges), tolerance));
    if (!grid.beginSheet()) {
        error = writer.errorString();
        return false;
    }
    std::shared_ptr<const TrptPreparedPage> firstPage;  // holds the header's items alive
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        std::shared_ptr<const TrptPreparedPage> page;
        if (!read(chosen[i], page)) {
            return false;
        }
        std::vector<const TrptPreparedItem*> items;
        std::vector<const TrptPreparedItem*> header;
        for (const TrptPreparedItem& item : page->Items) {
            if (exported(item, options, i == 0, i + 1 == chosen.size())) {
                items.push_back(&item);
                if (i == 0 && item.bandKind() == TrptPreparedBandKind::PageHeader) {
                    header.push_back(&item);
                }
            }
        }
        if (i == 0) {
            firstPage = page;
            grid.setHeader(std::move(header));
        }
        // A break before every page but the first.
        if (!grid.lay(items, options.PageBreaks && i > 0)) {
            error = grid.error();
            return false;
        }
        if (!step()) {
            return false;
        }
    }
    if (!writer.save(out)) {
        error = writer.errorString();
        return false;
    }
    // Filled only on success; after a failure the caller's values are unchanged.
    if (result != nullptr) {
        result->Sheets = grid.sheets();
        result->Rows = grid.rowsWritten();
        result->Columns = grid.columnCount();
    }
    return true;
}

}  // namespace report_engine
