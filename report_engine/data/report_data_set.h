#pragma once

#include "database/field.h"

#include <QString>

namespace report_engine {

// A dataset as a report build reads it: opened once, read forward from the first row to the
// last, fields found by their alias. Failures are thrown as std::exception (the database's own as
// database::EDatabaseError) with a message fit for the error box.
class TrptReportDataSet {
public:
    virtual ~TrptReportDataSet() = default;

    // The name that expressions address it by, as in ADOQuery1."Name".
    virtual QString name() const = 0;

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool active() const = 0;
    virtual bool eof() const = 0;
    virtual void next() = 0;
    // Number of the current row, from 1; 0 before the first.
    virtual int recNo() const = 0;

    // The current row's field under that alias (case-insensitive), or nullptr.
    virtual const database::TField* fieldByAlias(const QString& alias) const = 0;
};

}  // namespace report_engine
