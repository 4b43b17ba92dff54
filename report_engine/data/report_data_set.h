#pragma once

#include "database/field.h"

#include <string>
#include <string_view>

namespace report_engine {

// A dataset as a report build reads it: opened once, read forward from the first row to the last,
// fields found by their alias. Failures are raised as std::exception (database::EDatabaseError for
// the database's own), with a message fit for the error box.
class ReportDataSet {
public:
    virtual ~ReportDataSet() = default;

    // The name expressions address it by, as in ADOQuery1."Name".
    virtual const std::u16string& Name() const = 0;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
    virtual bool Eof() const = 0;
    virtual void Next() = 0;
    // Number of the current row, from 1; 0 before the first.
    virtual int RecNo() const = 0;

    // The current row's field under that alias (case-insensitive), or nullptr.
    virtual const database::TField* FieldByAlias(std::u16string_view alias) const = 0;
};

// Case-insensitive for ASCII letters, as field names and aliases are compared.
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace report_engine
