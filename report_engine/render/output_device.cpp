#include "report_engine/render/output_device.h"

#include <QFile>

#include <sys/stat.h>

namespace report_engine {

namespace {

// Bytes gathered before they go to a regular file: the writers hand over many small pieces.
constexpr qsizetype BlockSize = 64 * 1024;

std::filesystem::path pathOf(const QString& fileName) {
    return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

}  // namespace

TrptOutputDevice::TrptOutputDevice(const QString& fileName) : m_fileName(fileName) {}

TrptOutputDevice::~TrptOutputDevice() {
    if (isOpen()) {
        cancelWriting();
    }
}

bool TrptOutputDevice::open(OpenMode mode) {
    if (mode != QIODevice::WriteOnly) {
        setErrorString(QStringLiteral("an output file is opened for writing only"));
        return false;
    }
    if (!openFile()) {
        return false;
    }
    return QIODevice::open(mode);
}

bool TrptOutputDevice::openFile() {
    m_buffer.clear();
    m_sentAny = false;
    m_file = std::make_unique<runtime::OutputFile>(pathOf(m_fileName));
    if (!m_file->open()) {
        return failed();
    }
    struct stat target {};
    m_through = ::stat(m_file->target().c_str(), &target) == 0 &&
                (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode));
    return true;
}

bool TrptOutputDevice::failed() {
    setErrorString(QString::fromStdString(m_file->errorString()));
    return false;
}

bool TrptOutputDevice::sendBuffer() {
    if (m_buffer.isEmpty()) {
        return true;
    }
    const bool sent =
        m_file->write(m_buffer.constData(), static_cast<std::size_t>(m_buffer.size()));
    m_buffer.clear();
    return sent || failed();
}

qint64 TrptOutputDevice::readData(char*, qint64) {
    return -1;
}

qint64 TrptOutputDevice::writeData(const char* data, qint64 size) {
    if (!m_file || !m_file->errorString().empty()) {
        return -1;
    }
    m_buffer.append(data, size);
    // The first write goes to the file at once (a writer that flushes its first page shows it
    // there while the rest is still being made), the rest in blocks.
    if (!m_through && (m_buffer.size() >= BlockSize || !m_sentAny)) {
        m_sentAny = true;
        if (!sendBuffer()) {
            return -1;
        }
    }
    return size;
}

bool TrptOutputDevice::commit() {
    // Not isOpen(): a Qt writer may close the device it was given when it ends.
    if (!m_file) {
        setErrorString(QStringLiteral("the output file %1 is not open").arg(m_fileName));
        return false;
    }
    const bool committed = sendBuffer() && (m_file->commit() || failed());
    m_buffer.clear();
    QIODevice::close();
    return committed;
}

void TrptOutputDevice::cancelWriting() {
    m_buffer.clear();
    if (m_file) {
        m_file->discard();
    }
    QIODevice::close();
}

bool TrptOutputDevice::restart() {
    if (m_file) {
        m_file->discard();
    }
    return openFile();
}

}  // namespace report_engine
