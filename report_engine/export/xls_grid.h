#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace report_engine {

// What the cell grid and the workbook take from the .xls filter's settings.
struct TrptXlsGridOptions {
    bool DataOnly = false;    // only the objects of data bands
    bool Wysiwyg = false;     // edges closer than 0.5 units share a cut (10 otherwise)
    bool Background = true;   // fills
    bool PageBreaks = false;  // a sheet page break after each report page
    bool EmptyLines = true;   // keep grid rows that no object covers
    bool SuppressPageHeadersFooters =
        true;                        // page header from the first page, footer from the last
    bool TruncateLongTexts = false;  // cut texts at TruncatedLength characters
    bool MergeCells = true;
    bool Styles = true;  // fonts, frames, alignment; off: plain cells
    bool GridLines = true;
    bool UseFileCache = true;  // cell records in a temporary file rather than in memory
    bool AsText =
        false;  // off: an item that holds a number (numeric display format) is a number cell
    QString SheetName = QStringLiteral("Sheet");

    static constexpr int TruncatedLength = 900;
};

// What an export produced, for the message at its end.
struct TrptXlsGridResult {
    int Sheets = 0;
    int Rows = 0;  // rows written, over all sheets
    int Columns = 0;
};

// Called after each page with the number of pages done and the count; false stops the export.
using TrptXlsProgress = std::function<bool(int done, int count)>;

// Lays prepared pages onto a cell grid and writes it as a workbook.
//
// Columns are cut once, from the left and right edges of the exported items of all pages; rows
// page by page, from their top and bottom edges. Edges closer than the tolerance share one cut.
// Columns run from the page's right edge (the sheet is right-to-left, so the sheet reads as the
// page does); an item covering several cells becomes one merged cell, its format on every cell
// of the range. When a sheet would pass the format's 65,536 rows, the table goes on in a further
// sheet that starts with the column header (the first page's page header) again.
class TrptXlsGrid {
public:
    // pages are 0-based indices into report; report is read only through pageAt().
    static bool write(const TrptPreparedReport& report, const QList<int>& pages,
                      const TrptXlsGridOptions& options, QIODevice& out, QString& error,
                      const TrptXlsProgress& progress = {}, TrptXlsGridResult* result = nullptr);

    // Cuts from edges: sorted, each cut the first edge of a run whose edges lie within tolerance
    // of it.
    static std::vector<double> cuts(std::vector<double> edges, double tolerance);
    // The index of the cut nearest to value.
    static int nearestCut(const std::vector<double>& cuts, double value);
};

}  // namespace report_engine
