#include "report_engine/export/xls_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace report_engine {

bool writeOutputFile(const QString& fileName,
                     const std::function<bool(QIODevice& out, QString& error)>& write,
                     QString& error) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISBLK(status.st_mode)) {
            error = QStringLiteral("%1 is not a file").arg(path);
            return false;
        }
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            error = QStringLiteral("cannot open %1: %2").arg(path, device.errorString());
            return false;
        }
        if (!write(device, error)) {
            return false;
        }
        if (!device.flush()) {
            error = QStringLiteral("cannot write %1: %2").arg(path, device.errorString());
            return false;
        }
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!write(file, error)) {
        file.cancelWriting();
        if (error.isEmpty()) {
            error = QStringLiteral("cannot write %1").arg(path);
        }
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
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
