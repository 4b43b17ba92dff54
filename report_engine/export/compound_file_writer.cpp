/*
 * Turns a byte stream into a compound file by computing every sector count first and then emitting
 * the parts in one fixed order. Sector numbers start at 0 just after the header: the stream's
 * sectors, one directory sector, the FAT sectors, then the DIFAT sectors. The header, directory
 * entries and tables refer to these numbers, so the order of the writes and the arithmetic must
 * change together. A failed write ends the run at once, and what was already written stays on the
 * device.
 */
#include "report_engine/export/compound_file_writer.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace report_engine {
namespace {

constexpr qint64 SectorSize = 512;
constexpr qint64 MiniStreamCutoff = 4096;
constexpr std::uint32_t FreeSect = 0xFFFFFFFF;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FatSect = 0xFFFFFFFD;
constexpr std::uint32_t DifatSect = 0xFFFFFFFC;
// Same bits as FreeSect, but used in directory entries for a missing link rather than in tables
// for an unused sector.
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
constexpr int HeaderDifatEntries = 109;
constexpr int EntriesPerSector = SectorSize / 4;  // 128 sector numbers per sector

// Overwrites bytes in place and does not grow the array, so at and the bytes after it must already
// lie inside data.
void put16(QByteArray& data, qsizetype at, std::uint16_t value) {
    qToLittleEndian(value, data.data() + at);
}
void put32(QByteArray& data, qsizetype at, std::uint32_t value) {
    qToLittleEndian(value, data.data() + at);
}

// One 128-byte directory entry.
QByteArray directoryEntry(const QString& name, std::uint8_t type, std::uint32_t child,
                          std::uint32_t start, std::uint32_t size) {
    QByteArray entry(128, '\0');
    // The name field is 64 bytes: at most 31 UTF-16 units and a terminating zero, so longer names
    // are cut.
    const qsizetype units = std::min<qsizetype>(name.size(), 31);
    for (qsizetype i = 0; i < units; ++i) {
        put16(entry, i * 2, name[i].unicode());
    }
    // The length is in bytes and counts the terminator: "Root Entry" has 10 units and gives 22,
    // while an unused entry gives 0.
    put16(entry, 64, units == 0 ? 0 : static_cast<std::uint16_t>((units + 1) * 2));
    entry[66] = static_cast<char>(type);
    entry[67] = 1;  // black: a tree of one node is trivially red-black
    put32(entry, 68, NoStream);
    put32(entry, 72, NoStream);
    put32(entry, 76, child);
    put32(entry, 116, start);
    put32(entry, 120, size);
    return entry;
}

bool writeAll(QIODevice& out, const QByteArray& data, QString& error) {
    // A short write counts as a failure too, since later sectors would land at the wrong place.
    if (out.write(data) != data.size()) {
        error = out.errorString();
        return false;
    }
    return true;
}

}  // namespace

qint64 TrptCompoundFileWriter::storedStreamSize(qint64 streamSize) {
    return std::max(streamSize, MiniStreamCutoff);
}

bool TrptCompoundFileWriter::write(QIODevice& out, const QString& streamName, qint64 streamSize,
                                   const StreamWriter& writeStream, QString& error) {
    const qint64 stored = storedStreamSize(streamSize);
    // The directory entry keeps the size in 32 bits; refusing here, before anything is written,
    // keeps the casts below lossless.
    if (stored > 0x7FFFFFFF) {
        error = QStringLiteral("the workbook is larger than a compound file of this kind holds");
        return false;
    }
    const qint64 streamSectors = (stored + SectorSize - 1) / SectorSize;
    // The allocation table covers itself and its extension sectors too: grow both until the
    // count is stable.
    qint64 fatSectors = 0;
    qint64 difatSectors = 0;
    // With 127 stream sectors the first pass counts 128 and gets 1 FAT sector, the second counts
    // 129 and gets 2, and the third counts 130, still 2, and stops. DIFAT sectors appear from the
    // 110th FAT sector on, each taking 127 numbers because its last slot is the link.
    for (;;) {
        const qint64 total = streamSectors + 1 + fatSectors + difatSectors;
        const qint64 fat = (total + EntriesPerSector - 1) / EntriesPerSector;
        const qint64 difat =
            fat > HeaderDifatEntries
                ? (fat - HeaderDifatEntries + EntriesPerSector - 2) / (EntriesPerSector - 1)
                : 0;
        if (fat == fatSectors && difat == difatSectors) {
            break;
        }
        fatSectors = fat;
        difatSectors = difat;
    }
    const auto directorySector = static_cast<std::uint32_t>(streamSectors);
    const std::uint32_t firstFatSector = directorySector + 1;
    const auto firstDifatSector = static_cast<std::uint32_t>(firstFatSector + fatSectors);

    QByteArray header(SectorSize, '\0');
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), header.begin());
    put16(header, 24, 0x003E);
    put16(header, 26, 0x0003);
    put16(header, 28, 0xFFFE);
    put16(header, 30, 9);  // 512-byte sectors
    put16(header, 32, 6);  // 64-byte mini sectors
    put32(header, 44, static_cast<std::uint32_t>(fatSectors));
    put32(header, 48, directorySector);
    put32(header, 56, MiniStreamCutoff);
    put32(header, 60, EndOfChain);
    put32(header, 68, difatSectors > 0 ? firstDifatSector : EndOfChain);
    put32(header, 72, static_cast<std::uint32_t>(difatSectors));
    for (int i = 0; i < HeaderDifatEntries; ++i) {
        // The first 109 FAT sectors are listed here; slots without a FAT sector are marked free.
        put32(header, 76 + i * 4, i < fatSectors ? firstFatSector + i : FreeSect);
    }
    if (!writeAll(out, header, error)) {
        return false;
    }

    const qint64 before = out.pos();
    if (!writeStream(out, error)) {
        return false;
    }
    // A sequential device has no usable position, so only a seekable one can confirm the announced
    // size.
    if (!out.isSequential() && out.pos() - before != streamSize) {
        error = QStringLiteral("the workbook stream has not the size announced");
        return false;
    }
    // Counted from the real size, so one run of zeros covers both the 4096-byte minimum and the
    // rest of the last sector: 3000 bytes take 8 sectors and 1096 zeros, 10000 bytes take 20
    // sectors and 240 zeros.
    const qint64 padding = streamSectors * SectorSize - streamSize;
    if (!writeAll(out, QByteArray(padding, '\0'), error)) {
        return false;
    }

    QByteArray directory;
    // Child 1 is the index of the stream's entry, so the root has to be written first and the
    // stream second.
    directory += directoryEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directory += directoryEntry(streamName, 2, NoStream, 0, static_cast<std::uint32_t>(stored));
    // Two unused entries bring the directory to 4 x 128 = 512 bytes, exactly the one sector
    // reserved for it.
    directory += directoryEntry(QString(), 0, NoStream, 0, 0);
    directory += directoryEntry(QString(), 0, NoStream, 0, 0);
    if (!writeAll(out, directory, error)) {
        return false;
    }

    // Filling with 0xFF makes every entry FreeSect, so slots past the last sector in use need no
    // further work.
    QByteArray fat(fatSectors * SectorSize, '\xFF');
    for (qint64 s = 0; s < streamSectors; ++s) {
        // Each entry names the sector that follows: with 20 stream sectors, entries 0 to 18 hold 1
        // to 19 and entry 19 ends the chain.
        put32(fat, s * 4, s + 1 < streamSectors ? static_cast<std::uint32_t>(s + 1) : EndOfChain);
    }
    put32(fat, directorySector * 4, EndOfChain);
    for (qint64 s = 0; s < fatSectors; ++s) {
        put32(fat, (firstFatSector + s) * 4, FatSect);
    }
    for (qint64 s = 0; s < difatSectors; ++s) {
        put32(fat, (firstDifatSector + s) * 4, DifatSect);
    }
    if (!writeAll(out, fat, error)) {
        return false;
    }

    // The FAT sectors beyond the header's 109, 127 to a sector, each sector naming the next.
    QByteArray difat(difatSectors * SectorSize, '\xFF');
    for (qint64 s = 0; s < difatSectors; ++s) {
        for (qint64 k = 0; k < EntriesPerSector - 1; ++k) {
            // The first extension sector begins with FAT sector index 109, the second with 236.
            const qint64 fatIndex = HeaderDifatEntries + s * (EntriesPerSector - 1) + k;
            if (fatIndex < fatSectors) {
                put32(difat, s * SectorSize + k * 4,
                      static_cast<std::uint32_t>(firstFatSector + fatIndex));
            }
        }
        put32(difat, s * SectorSize + (EntriesPerSector - 1) * 4,
              s + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifatSector + s + 1)
                                   : EndOfChain);
    }
    return writeAll(out, difat, error);
}

}  // namespace report_engine
