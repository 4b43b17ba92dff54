#pragma once

// Reads a workbook back through python3-xlrd, the independent reader the tests trust: the JSON
// that xls_dump.py prints, with xlrd's log in "log" (the tests require it to be empty).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace report_engine_test {

struct XlrdResult {
    bool Ok = false;
    QString Error;
    QJsonObject Book;

    QJsonObject sheet(int index) const {
        return Book[QStringLiteral("sheets")].toArray()[index].toObject();
    }
    int sheetCount() const { return Book[QStringLiteral("sheets")].toArray().size(); }
    QString log() const { return Book[QStringLiteral("log")].toString(); }
    QJsonObject format(int xf) const {
        return Book[QStringLiteral("formats")].toArray()[xf].toObject();
    }
    QJsonObject font(int index) const {
        return Book[QStringLiteral("fonts")].toArray()[index].toObject();
    }
};

inline XlrdResult ReadWithXlrd(const QString& path) {
    XlrdResult result;
    QProcess python;
    // Debian's modules belong to Debian's interpreter, whatever comes first on PATH.
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(REPORT_SOURCE_DIR "/tests/report_engine/export/xls_dump.py"), path});
    if (!python.waitForFinished(600000)) {
        result.Error = QStringLiteral("python3 did not finish: ") + python.errorString();
        return result;
    }
    const QByteArray output = python.readAllStandardOutput();
    if (python.exitCode() != 0) {
        result.Error = QString::fromUtf8(python.readAllStandardError());
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (document.isNull()) {
        result.Error = parseError.errorString();
        return result;
    }
    result.Book = document.object();
    result.Ok = true;
    return result;
}

// The cells of a sheet as a map from (row, column) to the value as text.
inline QMap<QPair<int, int>, QString> CellTexts(const QJsonObject& sheet) {
    QMap<QPair<int, int>, QString> cells;
    for (const QJsonValue& value : sheet[QStringLiteral("cells")].toArray()) {
        const QJsonArray cell = value.toArray();
        const QJsonValue v = cell[3];
        cells[{cell[0].toInt(), cell[1].toInt()}] =
            v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 17);
    }
    return cells;
}

inline int CellFormat(const QJsonObject& sheet, int row, int column) {
    for (const QJsonValue& value : sheet[QStringLiteral("cells")].toArray()) {
        const QJsonArray cell = value.toArray();
        if (cell[0].toInt() == row && cell[1].toInt() == column) {
            return cell[4].toInt();
        }
    }
    return -1;
}

}  // namespace report_engine_test
