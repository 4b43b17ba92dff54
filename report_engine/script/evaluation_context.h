#pragma once

#include "report_engine/script/value.h"

#include <QString>

namespace report_engine {

class TrptFunctionLibrary;

// What a dataset field is, as far as NULL conversion cares.
enum class TrptFieldKind { Text, Boolean, Integer, Float, Currency, DateTime, Blob, Other };

// The value that a NULL field gives in an expression when NULL conversion is on: empty text for
// text fields, false for boolean fields, the integer 0 for every other kind.
TrptValue nullValueOf(TrptFieldKind kind);

// A field as the data layer hands it over.
struct TrptFieldValue {
    TrptValue Value;
    TrptFieldKind Kind = TrptFieldKind::Other;
};

// The world an expression is evaluated in. The layout implements it: it supplies the current row
// of each dataset, the variables (Line, Page, TotalPages, Date, Time and the report's own) and
// the options. Aggregates keep their own state (TrptAggregate).
class TrptEvaluationContext {
public:
    virtual ~TrptEvaluationContext();

    // The current row's field of a dataset, addressed by dataset name and field alias. Returns
    // false when there is no such dataset or field (an error of the expression).
    virtual bool field(const QString& dataSet, const QString& alias, TrptFieldValue& value) = 0;
    // A variable by name (case-insensitive). Returns false when there is none; the evaluator then
    // tries a function without arguments of that name.
    virtual bool variable(const QString& name, TrptValue& value);

    // NULL fields become nullValueOf(kind) when on; stay NULL when off.
    virtual bool convertNulls() const { return true; }
    // x / 0, x div 0 and x mod 0 give 0 instead of an error.
    virtual bool zeroDivisionGivesZero() const { return false; }
    // The functions that calls resolve to; the set-up global library by default.
    virtual const TrptFunctionLibrary& functions() const;
};

}  // namespace report_engine
