#pragma once

#include "report_engine/layout/prepared_report.h"
#include "report_engine/template/report_options.h"

#include <QString>

#include <optional>
#include <vector>

class QPrinter;
class QWidget;

namespace report_engine {

// Parses a page list such as "1,3,5-12" (blanks allowed) against a report of pageCount pages
// into 1-based page numbers, in the order given; nullopt for a list that is malformed or names a
// page outside 1..pageCount. An empty text means all pages.
std::optional<std::vector<int>> parsePageList(const QString& text, int pageCount);

// Which prepared pages a print job takes and how.
struct TrptPrintJob {
    std::vector<int> Pages;  // 1-based, in print order before Reverse
    TrptPrintPages Parity = TrptPrintPages::ppAll;
    bool Reverse = false;
    int Copies = 1;
    bool Collate = true;
};

// The sheets to print, 0-based page indexes in order: Pages filtered by parity, reversed if asked,
// each copy after the other when collated, else each page Copies times.
std::vector<int> printSequence(const TrptPrintJob& job);

// Paints the job's pages on printer at its resolution, each sheet in its page's paper size and
// orientation, with nothing laid out again. The copies are painted here (the printer is set to
// one copy). False with error set when the printer fails.
bool printPages(const TrptPreparedReport& report, QPrinter& printer, const TrptPrintJob& job,
                QString& error);

// The printer that the template's printer name asks for: that printer when one of that name
// exists, otherwise the default printer ("پيش فرض" is the engine's name of the default one).
QString choosePrinterName(const QString& templatePrinter);

// The whole print command as the user meets it: the print dialog preset from the template's
// print options (printer, copies, collation, page range, odd/even, reverse), then the pages.
// currentPage is 0-based. Printer errors go to the engine's error box. True when printed.
bool printReport(const TrptPreparedReport& report, int pageCount, const TrptPrintOptions& options,
                 int currentPage, QWidget* parent);

}  // namespace report_engine
