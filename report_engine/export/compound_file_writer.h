#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace report_engine {

// Writes a compound file (version 3, 512-byte sectors) that holds one stream under the root
// storage, as spreadsheet programs expect of a workbook. Every sector's place follows from the
// stream's size alone, so the file is written front to back in one pass: header, the stream's
// sectors, the directory, the allocation table (and its extension sectors for streams beyond
// about 7 MB). That lets the output be any sequential device, not only a file that can seek.
//
// writeStream must write exactly streamSize bytes to the device it is given; a stream shorter
// than 4096 bytes is padded with zeros up to that size, so that it never needs the mini stream.
class TrptCompoundFileWriter {
public:
    using StreamWriter = std::function<bool(QIODevice& out, QString& error)>;

    static bool write(QIODevice& out, const QString& streamName, qint64 streamSize,
                      const StreamWriter& writeStream, QString& error);

    // The stream size the file records for a stream of streamSize bytes (after padding).
    static qint64 storedStreamSize(qint64 streamSize);
};

}  // namespace report_engine
