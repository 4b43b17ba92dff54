/*
 * Reads the template at Rep28ResourcePath, as raw bytes or straight into a report; a failed open
 * gives an empty array or false.
 */
#include "report/rep28/rep28.h"

#include "report_engine/template/report.h"

#include <QFile>

namespace report {

QByteArray rep28Template() {
    QFile file(Rep28ResourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool loadRep28(report_engine::TrptReport& report) {
    QFile file(Rep28ResourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return report.LoadFromStream(file);
}

}  // namespace report
