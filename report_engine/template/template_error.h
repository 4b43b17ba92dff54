#pragma once

#include <QList>
#include <QString>

namespace report_engine {

// One problem found while reading a template: where (1-based line and column of the XML) and what.
struct TrptTemplateError {
    qint64 Line = 0;
    qint64 Column = 0;
    QString Message;

    // "line 12, column 5: unknown property "Foo" of Memo"
    QString toText() const;
    friend bool operator==(const TrptTemplateError&, const TrptTemplateError&) = default;
};

using TrptTemplateErrors = QList<TrptTemplateError>;

}  // namespace report_engine
