#pragma once

#include "report_engine/export/xls_grid.h"

#include <QIODevice>
#include <QString>

#include <functional>

namespace report_engine {

// Writes an output file through the engine's output device, so that a failed or stopped write
// never damages what was there: a regular file is replaced only when complete, a device or a FIFO
// is written through, anything else (a folder, a socket) is refused. A name without a folder is
// taken in the current folder.
bool writeOutputFile(const QString& fileName,
                     const std::function<bool(QIODevice& out, QString& error)>& write,
                     QString& error);

// The workbook of the given pages (0-based) in fileName, through writeOutputFile.
bool saveXlsFile(const TrptPreparedReport& report, const QList<int>& pages,
                 const TrptXlsGridOptions& options, const QString& fileName, QString& error,
                 const TrptXlsProgress& progress = {}, TrptXlsGridResult* result = nullptr);

}  // namespace report_engine
