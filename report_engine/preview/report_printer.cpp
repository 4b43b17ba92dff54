/*
 * Turns prepared pages into a print job in three stages: page numbers are chosen, expanded into a
 * flat list of sheets, and painted one by one. Page numbers stay 1-based through parsing and the
 * dialog, and printSequence shifts them to the 0-based indexes that the report is read with.
 * Copies, reversal and parity are settled in that list, so the painting loop just walks it.
 * printReport reads the copy count and order back from the printer before printPages, which resets
 * the count to 1. Painting failures travel up as a text that printReport shows in one place.
 */
#include "report_engine/preview/report_printer.h"

#include "report_engine/preview/preview_support.h"
#include "report_engine/render/page_renderer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace report_engine {

namespace {

// Page sizes and drawing coordinates count 96 units to the inch, so one unit is 0.75 point.
constexpr double UnitsPerInch = 96.0;
constexpr double PointsPerUnit = 72.0 / 96.0;

}  // namespace

std::optional<std::vector<int>> parsePageList(const QString& text, int pageCount) {
    std::vector<int> pages;
    const QString trimmed = text.trimmed();
    // This branch always yields a list, which is why printReport can dereference the result for an
    // empty text unchecked.
    if (trimmed.isEmpty()) {
        for (int i = 1; i <= pageCount; ++i) {
            pages.push_back(i);
        }
        return pages;
    }
    // Nine digits at most keep each number below the int limit, so toInt cannot overflow. An empty
    // piece, as in "1,,3", or an open range such as "5-" does not match and rejects the whole
    // list.
    static const QRegularExpression part(
        QStringLiteral("^\\s*(\\d{1,9})\\s*(?:-\\s*(\\d{1,9})\\s*)?$"));
    for (const QString& piece : trimmed.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = part.match(piece);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        const int first = match.captured(1).toInt();
        const int last = match.captured(2).isEmpty() ? first : match.captured(2).toInt();
        if (first < 1 || last < first || last > pageCount) {
            return std::nullopt;
        }
        // Duplicates and order are kept: "3,1-2,3" gives 3, 1, 2, 3.
        for (int page = first; page <= last; ++page) {
            pages.push_back(page);
        }
    }
    return pages;
}

std::vector<int> printSequence(const TrptPrintJob& job) {
    std::vector<int> pages;
    // Parity is tested on the 1-based number, before the shift to an index. Pages 1 to 4 with
    // ppOdd leave indexes 0 and 2; reversed they are 2, 0. Two copies then give 2, 0, 2, 0
    // collated, or 2, 2, 0, 0 otherwise.
    for (const int page : job.Pages) {
        if ((job.Parity == TrptPrintPages::ppOdd && page % 2 == 0) ||
            (job.Parity == TrptPrintPages::ppEven && page % 2 != 0)) {
            continue;
        }
        pages.push_back(page - 1);
    }
    if (job.Reverse) {
        std::reverse(pages.begin(), pages.end());
    }
    const int copies = std::max(1, job.Copies);
    std::vector<int> sheets;
    sheets.reserve(pages.size() * static_cast<std::size_t>(copies));
    if (job.Collate) {
        for (int copy = 0; copy < copies; ++copy) {
            sheets.insert(sheets.end(), pages.begin(), pages.end());
        }
    } else {
        for (const int page : pages) {
            sheets.insert(sheets.end(), static_cast<std::size_t>(copies), page);
        }
    }
    return sheets;
}

bool printPages(const TrptPreparedReport& report, QPrinter& printer, const TrptPrintJob& job,
                QString& error) {
    const std::vector<int> sheets = printSequence(job);
    // Parity can filter out everything, so this is checked before the painter begins and opens a
    // job on the printer.
    if (sheets.empty()) {
        error =
            uiText(QStringLiteral("PrintNoPages"), QStringLiteral("There are no pages to print."));
        return false;
    }
    // The sheet list already repeats each page, so a higher count here would multiply the copies
    // again.
    printer.setCopyCount(1);
    // Puts the origin at the paper's corner instead of the printable area's, matching the page's
    // own coordinates.
    printer.setFullPage(true);
    TrptPageRenderer renderer;
    QPainter painter;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::shared_ptr<const TrptPreparedPage> page;
        try {
            page = report.pageAt(sheets[i]);
        } catch (const std::exception& e) {
            // A page outside the report, or one the page cache cannot give back: the job fails
            // as a failing printer does, and what was sent so far is ended.
            if (painter.isActive()) {
                painter.end();
            }
            error = uiText(QStringLiteral("PrintFailed"), QStringLiteral("Printing failed.")) +
                    QLatin1Char(' ') + QString::fromUtf8(e.what());
            return false;
        }
        // The sheet as the page lies: its own size, turned for landscape, no printer margins.
        const QSizeF portrait(std::min(page->Size.width(), page->Size.height()) * PointsPerUnit,
                              std::max(page->Size.width(), page->Size.height()) * PointsPerUnit);
        // The size is given upright and the orientation turns it: a landscape page of 1123 by 794
        // units becomes 595.5 by 842.25 points, turned. The fuzzy match lets a size slightly off a
        // standard paper still count as that paper.
        const QPageLayout layout(
            QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyOrientationMatch),
            page->landscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0));
        // A layout takes effect when a page starts, so it is set before begin() for the first
        // sheet and before newPage() for later ones.
        printer.setPageLayout(layout);
        if (i == 0) {
            if (!painter.begin(&printer)) {
                error = uiText(QStringLiteral("PrintFailed"), QStringLiteral("Printing failed."));
                return false;
            }
        } else if (!printer.newPage()) {
            painter.end();
            error = uiText(QStringLiteral("PrintFailed"), QStringLiteral("Printing failed."));
            return false;
        }
        painter.save();
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Maps page units to device dots: at 1200 dpi the factor is 12.5. The surrounding save and
        // restore keep the factor from compounding from sheet to sheet.
        painter.scale(printer.resolution() / UnitsPerInch, printer.resolution() / UnitsPerInch);
        renderer.paint(painter, *page);
        painter.restore();
    }
    // Some failures show up only when the job is closed, so the result of end() and the printer's
    // state both count.
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        error = uiText(QStringLiteral("PrintFailed"), QStringLiteral("Printing failed."));
        return false;
    }
    return true;
}

QString choosePrinterName(const QString& templatePrinter) {
    if (!templatePrinter.isEmpty() &&
        QPrinterInfo::availablePrinterNames().contains(templatePrinter)) {
        return templatePrinter;
    }
    // Empty when the system has no default printer; printReport then leaves the QPrinter as
    // constructed.
    return QPrinterInfo::defaultPrinterName();
}

bool printReport(const TrptPreparedReport& report, int pageCount, const TrptPrintOptions& options,
                 int currentPage, QWidget* parent) {
    if (pageCount <= 0) {
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    const QString printerName = choosePrinterName(options.Printer());
    if (!printerName.isEmpty()) {
        printer.setPrinterName(printerName);
    }
    // These settings go in before the dialog is made, so it opens with them and the user's changes
    // land in the same printer object.
    printer.setCopyCount(std::max(1, options.Copies()));
    printer.setCollateCopies(options.Collate());
    printer.setPageOrder(options.Reverse() ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
    printer.setFromTo(1, pageCount);
    const std::optional<std::vector<int>> preset = parsePageList(options.PageNumbers(), pageCount);
    TrptPrintJob job;
    // Parity comes from the template even when the dialog picks the range, and filters the final
    // list.
    job.Parity = options.PrintPages();
    if (options.ShowDialog()) {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        dialog.setMinMax(1, pageCount);
        if (!options.PageNumbers().trimmed().isEmpty() && preset) {
            dialog.setPrintRange(QAbstractPrintDialog::PageRange);
            // The dialog holds one range; a list like 1,3,5-12 is kept as its bounds.
            printer.setFromTo(preset->front(), preset->back());
        }
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        switch (dialog.printRange()) {
            case QAbstractPrintDialog::CurrentPage:
                // The index is clamped before it becomes a page number, so -1 from a view without
                // a current page prints page 1.
                job.Pages = {std::clamp(currentPage, 0, pageCount - 1) + 1};
                break;
            case QAbstractPrintDialog::PageRange: {
                const QString list = printer.pageRanges().toString();
                const auto pages = parsePageList(list, pageCount);
                if (!pages) {
                    showErrorBox({uiText(QStringLiteral("PrintBadRange"),
                                         QStringLiteral("Bad page range: %s"))
                                      .replace(QStringLiteral("%s"), list)},
                                 parent);
                    return false;
                }
                job.Pages = *pages;
                break;
            }
            case QAbstractPrintDialog::AllPages:
            case QAbstractPrintDialog::Selection:
                job.Pages = *parsePageList(QString(), pageCount);
                break;
        }
    } else {
        // Without a dialog, a template list that does not parse falls back to all pages.
        job.Pages = preset ? *preset : *parsePageList(QString(), pageCount);
    }
    job.Copies = printer.copyCount();
    job.Collate = printer.collateCopies();
    job.Reverse = printer.pageOrder() == QPrinter::LastPageFirst;
    QString error;
    if (!printPages(report, printer, job, error)) {
        showErrorBox({error}, parent);
        return false;
    }
    return true;
}

}  // namespace report_engine
