#pragma once

#include "report_engine/export/export_filter.h"
#include "report_engine/export/xls_grid.h"
#include "report_engine/template/property.h"

#include <QList>
#include <QString>

class QWidget;

namespace report_engine {

enum class TrptXlsPageRange { All, Current, List };

// The .xls export filter: a component that the host creates (the main form creates one), and
// that the preview offers in its Save menu while it lives. ExportReport() runs the export as the
// user meets it: the options dialog (when ShowDialog is on), the save dialog, a progress window,
// then the workbook, written by our own writer into a temporary file beside the target and renamed
// over it only when complete.
//
// The settings keep the names and defaults of the filter's settings table. Pictures (ExportEMF,
// ExportPictures) and FastExport are kept and shown, but have nothing to act on: prepared pages
// hold only texts and frames, and the writer has one, fast, way of writing. AsText off writes the
// items of numeric memos as number cells; on, every cell is the printed text.
class TrptXLSExport : public TrptExportFilter {
    RPT_PROPERTY(QString, FileName, QStringLiteral("report28"))
    RPT_PROPERTY(bool, ShowDialog, true)
    RPT_PROPERTY(bool, OverwritePrompt, true)
    RPT_PROPERTY(bool, ShowProgress, true)
    RPT_PROPERTY(bool, UseFileCache, true)
    RPT_PROPERTY(bool, DataOnly, false)
    RPT_PROPERTY(bool, ExportEMF, true)
    RPT_PROPERTY(bool, Wysiwyg, false)
    RPT_PROPERTY(bool, AsText, false)
    RPT_PROPERTY(bool, Background, true)
    RPT_PROPERTY(bool, FastExport, true)
    RPT_PROPERTY(bool, PageBreaks, false)
    RPT_PROPERTY(bool, EmptyLines, true)
    RPT_PROPERTY(bool, SuppressPageHeadersFooters, true)
    RPT_PROPERTY(bool, TruncateLongTexts, false)
    RPT_PROPERTY(bool, MergeCells, true)
    RPT_PROPERTY(bool, ExportPictures, true)
    RPT_PROPERTY(bool, ExportStyles, true)
    RPT_PROPERTY(bool, GridLines, true)
    RPT_PROPERTY(bool, OpenAfterExport, false)
    // The range the options dialog last applied; without the dialog every page is exported.
    RPT_PROPERTY(TrptXlsPageRange, PageRange, TrptXlsPageRange::All)
    RPT_PROPERTY(QString, PageList, QString())

public:
    TrptXLSExport();
    ~TrptXLSExport() override;

    QString MenuText() const override;
    bool ExportReport(const TrptPreparedReport& report, int currentPage, QWidget* parent) override;
    QString ErrorString() const override { return FErrorString; }

    // The pages (0-based) that the range settings choose; false with ErrorString() set when the
    // list is bad.
    bool PagesToExport(int pageCount, int currentPage, QList<int>& pages);
    // The grid and workbook options that the settings make.
    TrptXlsGridOptions GridOptions() const;
    // Writes the workbook of the pages into fileName without any dialog (the headless part of
    // ExportReport); a cancel through progress leaves the target as it was.
    bool SaveToFile(const TrptPreparedReport& report, const QList<int>& pages,
                    const QString& fileName, const TrptXlsProgress& progress,
                    TrptXlsGridResult* result);
    // Whether the last ExportReport() ended because the user cancelled it.
    bool Cancelled() const { return FCancelled; }

protected:
    // The steps that meet the user, one function each so that a test can stand in for the user.
    // The options dialog: false when it was cancelled.
    virtual bool AskOptions(int pageCount, int currentPage, QWidget* parent);
    // The save dialog: the chosen file (absolute), or empty when cancelled.
    virtual QString AskFileName(QWidget* parent);
    virtual bool ConfirmOverwrite(const QString& fileName, QWidget* parent);
    virtual void ShowMessage(const QString& text, QWidget* parent);
    virtual void OpenFile(const QString& fileName);

private:
    QString FErrorString;
    bool FCancelled = false;
};

}  // namespace report_engine
