#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace report_engine {

class TrptPreparedReport;

// An export filter: a component that writes prepared pages into another format. Every filter that
// exists registers itself while it lives, and the preview offers each one in its Save menu, so a
// host makes a filter available just by creating it (as the main form creates its .xls filter).
// The registry is not owned by anyone; filters are created and destroyed on the interface thread.
class TrptExportFilter {
public:
    TrptExportFilter();
    virtual ~TrptExportFilter();
    TrptExportFilter(const TrptExportFilter&) = delete;
    TrptExportFilter& operator=(const TrptExportFilter&) = delete;

    // The text of the filter's entry in the preview's Save menu, in the interface language.
    virtual QString MenuText() const = 0;

    // Runs the whole export as the user meets it (its dialogs included) over the pages of report;
    // currentPage (0-based) is the page the preview shows. True when the export was written or
    // the user cancelled it; false on a failure, with ErrorString() saying why, for the caller's
    // error box.
    virtual bool ExportReport(const TrptPreparedReport& report, int currentPage,
                              QWidget* parent) = 0;
    virtual QString ErrorString() const = 0;

    // The filters that exist now, in the order they were created.
    static QList<TrptExportFilter*> Filters();
};

}  // namespace report_engine
