/*
 * Runs an export from the user's choices to a finished workbook. ExportReport() takes the steps in
 * order: options, page selection, file name, overwrite question, writing, then messages and
 * opening. The options dialog writes into the filter's own settings, and PagesToExport() and
 * GridOptions() read them afterwards, so the dialog has to come first. SaveToFile() does the
 * writing without dialogs and reports through FErrorString and FCancelled, which ExportReport()
 * resets at its start and uses to tell a cancel from a failure.
 */
#include "report_engine/export/xls_export.h"

#include "report_engine/export/page_range.h"
#include "report_engine/export/xls_export_dialogs.h"
#include "report_engine/export/xls_file.h"
#include "report_engine/resources/ui_texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace report_engine {
namespace {

QString text(const char* key, const char* fallback) {
    return TrptUiTexts::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace

TrptXLSExport::TrptXLSExport() = default;
TrptXLSExport::~TrptXLSExport() = default;

QString TrptXLSExport::MenuText() const {
    return text("ExportXlsEntry", "Excel export");
}

// Empties pages first, so a refused list leaves it empty. A current page outside the report does
// not fail: the case breaks out of the switch and every page is chosen, so currentPage -1 with 3
// pages gives 0, 1, 2.
bool TrptXLSExport::PagesToExport(int pageCount, int currentPage, QList<int>& pages) {
    pages.clear();
    switch (FPageRange) {
        case TrptXlsPageRange::Current:
            if (currentPage >= 0 && currentPage < pageCount) {
                pages.append(currentPage);
                return true;
            }
            break;
        case TrptXlsPageRange::List: {
            const TrptPageList list = TrptPageList::parse(FPageList, pageCount);
            if (list.ok()) {
                pages = list.Pages;
                return true;
            }
            FErrorString = pageListRefusal(list, pageCount);
            return false;
        }
        case TrptXlsPageRange::All:
            break;
    }
    for (int i = 0; i < pageCount; ++i) {
        pages.append(i);
    }
    return true;
}

// Built afresh from the settings on each call, so changes made in the options dialog reach the
// next SaveToFile().
TrptXlsGridOptions TrptXLSExport::GridOptions() const {
    TrptXlsGridOptions options;
    options.DataOnly = FDataOnly;
    options.Wysiwyg = FWysiwyg;
    options.Background = FBackground;
    options.PageBreaks = FPageBreaks;
    options.EmptyLines = FEmptyLines;
    options.SuppressPageHeadersFooters = FSuppressPageHeadersFooters;
    options.TruncateLongTexts = FTruncateLongTexts;
    options.MergeCells = FMergeCells;
    options.Styles = FExportStyles;
    options.GridLines = FGridLines;
    options.UseFileCache = FUseFileCache;
    options.AsText = FAsText;
    options.SheetName = text("ExportSheetName", "Report");
    return options;
}

// Any failure, a cancel included, returns false and fills FErrorString; FCancelled tells the two
// apart. Success leaves both members as they were, so a direct caller should rely on the return
// value.
bool TrptXLSExport::SaveToFile(const TrptPreparedReport& report, const QList<int>& pages,
                               const QString& fileName, const TrptXlsProgress& progress,
                               TrptXlsGridResult* result) {
    QString error;
    bool stopped = false;
    const bool written = saveXlsFile(
        report, pages, GridOptions(), fileName, error,
        [&](int done, int count) {
            // An empty progress function never stops the export. The outer flag remembers the
            // answer, because saveXlsFile() returns the same false for a cancel and for a failure.
            stopped = progress && !progress(done, count);
            return !stopped;
        },
        result);
    if (written) {
        return true;
    }
    FCancelled = stopped;
    FErrorString = text("ExportFailed", "The Excel file was not written: %1").arg(error);
    return false;
}

bool TrptXLSExport::ExportReport(const TrptPreparedReport& report, int currentPage,
                                 QWidget* parent) {
    FErrorString.clear();
    FCancelled = false;
    const int pageCount = report.pageCount();
    if (pageCount == 0) {
        FErrorString = text("ExportNoPages", "The report has no pages to export.");
        return false;
    }
    // Cancelling is not an error, here or in the steps below: the method returns true and
    // Cancelled() tells the caller that no file was written.
    if (FShowDialog && !AskOptions(pageCount, currentPage, parent)) {
        FCancelled = true;
        return true;
    }
    QList<int> pages;
    // PagesToExport() has already put the reason for a refusal into FErrorString.
    if (!PagesToExport(pageCount, currentPage, pages)) {
        return false;
    }
    const QString fileName = AskFileName(parent);
    if (fileName.isEmpty()) {
        FCancelled = true;
        return true;
    }
    // The save dialog's own question is switched off in setUpXlsSaveDialog(), so this is the one
    // place where replacing a file is confirmed, and OverwritePrompt can turn it off.
    if (FOverwritePrompt && QFileInfo::exists(fileName) && !ConfirmOverwrite(fileName, parent)) {
        FCancelled = true;
        return true;
    }

    // Stays null when ShowProgress is off; the callback then has nothing to show and no way to be
    // cancelled.
    std::unique_ptr<QProgressDialog> window;
    if (FShowProgress) {
        window = std::make_unique<QProgressDialog>(parent);
        setUpXlsProgressDialog(*window);
        window->setWindowModality(Qt::WindowModal);
    }
    // The export runs on the interface thread (as the build does): the window is kept alive by
    // letting events through after each step, which is also how its Cancel button is seen.
    auto progress = [&](int done, int count) {
        if (window) {
            window->setMaximum(count);
            window->setValue(done);
            // Each page is read twice: once for the columns, once for its rows.
            const int pages = std::max(count / 2, 1);
            // The counter restarts for the second reading: for 5 pages count is 10, so done 5
            // shows page 5, done 6 shows page 1 and done 7 shows page 2. The minimum of 1 keeps
            // the remainder from dividing by zero when count is below 2.
            window->setLabelText(text("ExportProgress", "Writing page %1 of %2...")
                                     .arg((done - 1) % pages + 1)
                                     .arg(pages));
            QCoreApplication::processEvents();
            return !window->wasCanceled();
        }
        return true;
    };
    TrptXlsGridResult result;
    const bool written = SaveToFile(report, pages, fileName, progress, &result);
    // Takes the progress window down before any message box or opened file appears.
    window.reset();
    if (!written) {
        if (FCancelled) {
            // SaveToFile() filled in a failure text even for a cancel; it is dropped because true
            // is returned.
            FErrorString.clear();
            return true;  // the user stopped it: nothing to report, the old file is as it was
        }
        return false;
    }
    if (result.Sheets > 1) {
        ShowMessage(text("ExportMoreSheets",
                         "The table has more rows than one sheet holds; it goes on in %1 sheets, "
                         "each starting with the column header.")
                        .arg(result.Sheets),
                    parent);
    }
    if (FOpenAfterExport) {
        OpenFile(fileName);
    }
    return true;
}

// The dialog works on this filter directly: accepting it stores the choices in the settings, while
// cancelling leaves them unchanged.
bool TrptXLSExport::AskOptions(int pageCount, int currentPage, QWidget* parent) {
    TrptXlsExportDialog dialog(*this, pageCount, currentPage, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString TrptXLSExport::AskFileName(QWidget* parent) {
    QFileDialog dialog(parent);
    // A name without a folder is proposed (and saved) in the current folder.
    dialog.setDirectory(QFileInfo(FFileName).isRelative() ? QDir::currentPath()
                                                          : QFileInfo(FFileName).absolutePath());
    // Only the name part goes in, because the folder was set just above.
    setUpXlsSaveDialog(dialog, QFileInfo(FFileName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    // Made absolute so that the existence check, the writing and the opening all use the same
    // path, whatever the current folder.
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

bool TrptXLSExport::ConfirmOverwrite(const QString& fileName, QWidget* parent) {
    // The text marks the file name with %s, not %1, so it is filled in by replace() rather than
    // arg().
    QMessageBox box(QMessageBox::Question, text("ExportSaveCaption", "Save the Excel export"),
                    text("ExportOverwrite", "%s exists. Replace it?")
                        .replace(QStringLiteral("%s"), QDir::toNativeSeparators(fileName)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    box.button(QMessageBox::Yes)->setText(text("Yes", "Yes"));
    box.button(QMessageBox::No)->setText(text("No", "No"));
    // Pressing Enter without choosing keeps the existing file, and any result other than Yes
    // counts as a refusal.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TrptXLSExport::ShowMessage(const QString& message, QWidget* parent) {
    QMessageBox box(QMessageBox::Information, text("ExportDoneCaption", "Excel export"), message,
                    QMessageBox::Ok, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    box.button(QMessageBox::Ok)->setText(text("Ok", "OK"));
    box.exec();
}

void TrptXLSExport::OpenFile(const QString& fileName) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

}  // namespace report_engine
