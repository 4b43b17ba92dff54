/*
 * Tracks the live filters in a function-local static list, built on first use; constructors
 * append, destructors remove, and callers receive a copy.
 */
#include "report_engine/export/export_filter.h"

namespace report_engine {
namespace {

QList<TrptExportFilter*>& registry() {
    static QList<TrptExportFilter*> filters;
    return filters;
}

}  // namespace

TrptExportFilter::TrptExportFilter() {
    registry().append(this);
}

TrptExportFilter::~TrptExportFilter() {
    registry().removeOne(this);
}

QList<TrptExportFilter*> TrptExportFilter::Filters() {
    return registry();
}

}  // namespace report_engine
