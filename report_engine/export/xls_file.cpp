/*
 * Saves a workbook by letting TrptXlsGrid write into an output device that is committed only after
 * the whole write succeeded, and cancelled otherwise.
 */
#include "report_engine/export/xls_file.h"

#include "report_engine/render/output_device.h"

#include <QFileInfo>

namespace report_engine {

bool writeOutputFile(const QString& fileName,
                     const std::function<bool(QIODevice& out, QString& error)>& write,
                     QString& error) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    TrptOutputDevice device(path);
    if (!device.open(QIODevice::WriteOnly)) {
        error = device.errorString();
        return false;
    }
    if (!write(device, error)) {
        device.cancelWriting();
        // The device's own failure, the root cause, replaces whatever the callback reported; the
        // generic text is used only when neither gave a reason, so a false return always comes
        // with some message or the device's.
        if (device.writeFailed()) {
            error = device.errorString();
        } else if (error.isEmpty()) {
            error = QStringLiteral("cannot write %1").arg(path);
        }
        return false;
    }
    // Until this succeeds the file isn't complete, so its failure counts like a failed write.
    if (!device.commit()) {
        error = device.errorString();
        return false;
    }
    return true;
}

bool saveXlsFile(const TrptPreparedReport& report, const QList<int>& pages,
                 const TrptXlsGridOptions& options, const QString& fileName, QString& error,
                 const TrptXlsProgress& progress, TrptXlsGridResult* result) {
    return writeOutputFile(
        fileName,
        [&](QIODevice& out, QString& writeError) {
            return TrptXlsGrid::write(report, pages, options, out, writeError, progress, result);
        },
        error);
}

}  // namespace report_engine
