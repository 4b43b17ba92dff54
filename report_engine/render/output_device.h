#pragma once

#include "runtime/output_file.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace report_engine {

// The output file of the report writers as a QIODevice, so that Qt's writers (QPdfWriter,
// QImage::save) and ours go through runtime::OutputFile: a regular file is replaced by the new
// content at commit() and stays as it was on any failure; a character device or a FIFO is written
// through, and its errors (a full disk, /dev/full) are reported; other targets are refused.
//
// Bytes for a device are held until commit(), so that a writer that fails or starts again sends
// nothing half made to a pipe or terminal; bytes for a regular file go out in blocks, but for the
// first write, which goes out at once.
// errorString() gives the system's reason for a failure.
class TrptOutputDevice : public QIODevice {
public:
    explicit TrptOutputDevice(const QString& fileName);
    ~TrptOutputDevice() override;

    // Only QIODevice::WriteOnly.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }

    // Makes what was written the target's content; the device is closed afterwards.
    bool commit();
    // Throws away what was written; the target stays as it was. The device is closed afterwards.
    void cancelWriting();
    // Throws away what was written and opens again, for a writer that starts over.
    bool restart();

    QString fileName() const { return m_fileName; }
    // True when the target is a device or FIFO written through at commit().
    bool writesThrough() const { return m_through; }
    // True once the output file has failed (errorString() says why).
    bool writeFailed() const { return m_file && !m_file->errorString().empty(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool openFile();
    bool sendBuffer();
    bool failed();

    QString m_fileName;
    std::unique_ptr<runtime::OutputFile> m_file;
    QByteArray m_buffer;
    bool m_through = false;
    bool m_sentAny = false;  // to the file since it was opened
};

}  // namespace report_engine
