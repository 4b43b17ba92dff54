#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QString>

#include <functional>
#include <memory>

namespace database {
class TConnection;
}

namespace report_engine {

class TrptReport;
class TrptReportDataSet;
class TrptTextMeasurer;

// Lays a report's bands out on pages: the report title once, the page header on every page (on
// the first below the title), the master data band once per row of its dataset in the dataset's
// order with a new page when a row no longer fits, the master header and footer around the rows,
// the report summary after them and the page footer at the foot of every page. A stretched band
// grows to its tallest memo, and memos with SmMaxHeight then take the band's height, so that the
// frames of a line stay aligned. Each report page of the template starts a new page and has at
// most one master data band; with several page columns that band fills one column after the
// other. Hidden memos and bands print nothing, but a hidden master data band still runs its rows.
//
// Single-threaded and incremental: start(), then step() until it returns false (a preview calls
// step() on a timer and shows the pages made so far), or run() for the whole build. The output's
// pages are readable all along. Errors of the build go to the output's errors: a query error ends
// the build, an expression error prints its memo empty and the build goes on; the pages built so
// far stay either way.
//
// The report, the output, the connection and the datasets given are not owned; they must outlive
// the builder.
class TrptReportBuilder {
public:
    // Rows laid out so far and pages made so far.
    using ProgressHandler = std::function<void(int rows, int pages)>;

    TrptReportBuilder(const TrptReport& report, TrptPreparedReport& output);
    ~TrptReportBuilder();
    TrptReportBuilder(const TrptReportBuilder&) = delete;
    TrptReportBuilder& operator=(const TrptReportBuilder&) = delete;

    // The connection that the template's ADO queries run over (the ADO adapter's default).
    database::TConnection* defaultDatabase() const;
    void setDefaultDatabase(database::TConnection* connection);

    // A dataset to read instead of the template's dataset of that name.
    void setDataSet(const QString& name, TrptReportDataSet* dataSet);

    // Whether the measures of the texts are freed as soon as the build ends (the default), for a
    // long-lived host; a tool that ends after its outputs leaves that to the end of the process.
    void setFreeMeasuresWhenDone(bool free);

    // A measurer to lay the texts out with in place of a new one, such as the one of a warm-up
    // (TrptLayoutWarmUp), whose fonts are ready; set before start(). Its kept texts are cleared
    // at start(), and it lays out what a new one would.
    void setTextMeasurer(TrptTextMeasurer measurer);

    // Called after every step.
    const ProgressHandler& onProgress() const;
    void setOnProgress(ProgressHandler handler);

    // Clears the output and prepares the build; false when there is nothing to build (the
    // reasons are in the output's errors).
    bool start();
    // Lays out up to rowBudget rows; true while there is more to do.
    bool step(int rowBudget = 500);
    // start() and step() to the end; true when the build ran to its end without errors.
    bool run();
    // Ends the build at once (also from the progress handler); the pages built so far stay.
    void cancel();

    bool running() const;
    bool cancelled() const;
    int rowCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace report_engine
