#pragma once

#include "report_engine/script/evaluation_context.h"
#include "report_engine/script/value.h"

#include "runtime/error.h"

#include <QString>

namespace report_engine {

// A failure of the data layer (connection, query, reading a row), with the message of the layer
// below it, fit for the error box.
class TrptDataError : public runtime::EError {
public:
    explicit TrptDataError(std::u16string message) : runtime::EError(std::move(message)) {}
};

// A dataset as a report build reads it: opened once, read forward from the first row to the
// last, fields found by their alias and read as engine values (kind and value), so that the layout
// needs nothing of the layer that produced them. Failures are thrown as TrptDataError.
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

    // The field under that alias (case-insensitive), or -1 when there is none or the dataset is
    // closed. The index stays valid until the dataset closes, so a caller finds a field once and
    // reads it in every row.
    virtual int fieldIndex(const QString& alias) const = 0;
    // What the field is, as NULL conversion cares.
    virtual TrptFieldKind fieldKind(int index) const = 0;
    // The current row's value; NULL (and every field past the last row) is the null value.
    virtual TrptValue fieldValue(int index) const = 0;
    // The current row's value as the dataset writes it for display; empty for NULL.
    virtual QString fieldText(int index) const = 0;
};

}  // namespace report_engine
