#include "report_engine/render/pdf_document_writer.h"

#include "report_engine/render/drawing_rules.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QLineF>
#include <QList>
#include <QRawFont>
#include <QTransform>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zlib.h>

namespace report_engine {

namespace {

constexpr double UnitsPerInch = TrptUnitsPerInch;
constexpr double PointsPerUnit = 72.0 / UnitsPerInch;
// The largest font size, in report units (pixels), that the writer reads fonts at.
constexpr double MaxFontSize = 65535;
// Written to the device in pieces of about this size: the output file's own block, so that the
// first pages reach the disk while the report is still being built.
constexpr std::size_t FlushSize = 64 * 1024;
// Pages not yet written that the background writer holds at most: enough that the adding thread
// does not wait while the writer is briefly off the processor, few enough that memory stays
// bounded when the disk is slower than the layout (the adding thread waits beyond that).
constexpr std::size_t MaxQueuedPages = 16;

// True on the background writer's thread: it makes content streams from fonts that the adding
// thread has already looked at, and never asks a font engine anything but its fixed facts.
thread_local bool OnBackgroundWriter = false;

// Fixed point with at most the given decimals, no exponent, never "-0": what PDF numbers allow.
void appendNumber(std::string& out, double value, int decimals = 3) {
    static constexpr std::array<long long, 5> scales = {1, 10, 100, 1000, 10000};
    if (!std::isfinite(value) || std::abs(value) > 1e12) {
        value = 0;
    }
    long long scaled = std::llround(value * static_cast<double>(scales[decimals]));
    if (scaled == 0) {
        out += '0';
        return;
    }
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* p = end;
    const bool negative = scaled < 0;
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-scaled)
                                            : static_cast<unsigned long long>(scaled);
    int digits = 0;
    bool trailing = true;  // still dropping trailing zeros of the fraction
    for (; digits < decimals; ++digits) {
        const char digit = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        if (trailing && digit == '0') {
            continue;
        }
        trailing = false;
        *--p = digit;
    }
    if (!trailing) {
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *--p = '-';
    }
    out.append(p, end - p);
}

void appendInt(std::string& out, long long value) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    out.append(p, end - p);
}

void appendHex4(std::string& out, unsigned value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char digits[4] = {hex[(value >> 12) & 15], hex[(value >> 8) & 15], hex[(value >> 4) & 15],
                            hex[value & 15]};
    out.append(digits, 4);
}

void appendColor(std::string& out, std::uint32_t argb, const char* op) {
    appendNumber(out, ((argb >> 16) & 0xFF) / 255.0, 3);
    out += ' ';
    appendNumber(out, ((argb >> 8) & 0xFF) / 255.0, 3);
    out += ' ';
    appendNumber(out, (argb & 0xFF) / 255.0, 3);
    out += ' ';
    out += op;
    out += '\n';
}

// A PDF name: printable ASCII, the rest and the delimiters as #xx.
std::string pdfName(const QByteArray& raw) {
    std::string out;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("#()<>[]{}/%", c) != nullptr) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "#%02X", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out.empty() ? std::string("Font") : out;
}

// A PDF text string: UTF-16BE with a byte order mark, in hex.
std::string pdfText(const QString& text) {
    std::string out = "<FEFF";
    for (QChar c : text) {
        appendHex4(out, c.unicode());
    }
    out += '>';
    return out;
}

quint16 readU16(const QByteArray& data, qsizetype at) {
    if (at < 0 || at + 2 > data.size()) {
        return 0;
    }
    return static_cast<quint16>((static_cast<unsigned char>(data[at]) << 8) |
                                static_cast<unsigned char>(data[at + 1]));
}

qint16 readS16(const QByteArray& data, qsizetype at) {
    return static_cast<qint16>(readU16(data, at));
}

void appendU16(QByteArray& out, quint32 value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void appendU32(QByteArray& out, quint32 value) {
    appendU16(out, value >> 16);
    appendU16(out, value & 0xFFFF);
}

quint32 tableChecksum(const QByteArray& table) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            word = (word << 8) |
                   (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
        }
        sum += word;
    }
    return sum;
}

// The PostScript name from the font's name table (platform 3 Unicode, or platform 1 Roman).
QByteArray postscriptName(const QByteArray& name) {
    const quint16 count = readU16(name, 2);
    const qsizetype strings = readU16(name, 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * i;
        const quint16 platform = readU16(name, record);
        const quint16 id = readU16(name, record + 6);
        const qsizetype length = readU16(name, record + 8);
        const qsizetype offset = strings + readU16(name, record + 10);
        if (id != 6 || offset + length > name.size()) {
            continue;
        }
        QByteArray out;
        if (platform == 3 || platform == 0) {
            for (qsizetype k = 0; k + 1 < length; k += 2) {
                const quint16 c = readU16(name, offset + k);
                if (c > 32 && c < 127) {
                    out += static_cast<char>(c);
                }
            }
        } else if (platform == 1) {
            out = name.mid(offset, length);
        }
        if (!out.isEmpty()) {
            return out;
        }
    }
    return {};
}

// A zlib stream, as FlateDecode reads it.
std::string zlibCompressed(std::string_view data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  std::clamp(level, 1, 9)) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// Keeps the outlines of the used glyphs (with the parts that composite glyphs are made of) and
// empties the others, so that glyph ids stay what the content streams name. Writes long offsets
// and says so in head. False when the tables do not hold together; the font is then kept whole.
bool subsetGlyphs(QByteArray& glyf, QByteArray& loca, QByteArray& head, std::vector<char> used) {
    const bool longOffsets = readU16(head, 50) == 1;
    const std::size_t count = used.size();
    if (head.size() < 54 ||
        loca.size() < static_cast<qsizetype>((count + 1) * (longOffsets ? 4 : 2))) {
        return false;
    }
    auto offset = [&](std::size_t g) -> qsizetype {
        const auto at = static_cast<qsizetype>(g);
        return longOffsets ? (static_cast<qsizetype>(readU16(loca, 4 * at)) << 16) |
                                 readU16(loca, 4 * at + 2)
                           : 2 * static_cast<qsizetype>(readU16(loca, 2 * at));
    };
    used[0] = 1;  // .notdef
    std::vector<std::size_t> pending;
    for (std::size_t g = 0; g < count; ++g) {
        if (used[g] != 0) {
            pending.push_back(g);
        }
    }
    while (!pending.empty()) {
        const std::size_t g = pending.back();
        pending.pop_back();
        const qsizetype start = offset(g);
        const qsizetype end = offset(g + 1);
        if (start < 0 || end > glyf.size() || end < start) {
            return false;
        }
        if (end - start < 10 || readS16(glyf, start) >= 0) {
            continue;
        }
        // A composite: flags, glyph id, arguments and transform for each part.
        qsizetype at = start + 10;
        for (quint16 flags = 0x20; (flags & 0x20) != 0 && at + 4 <= end;) {
            flags = readU16(glyf, at);
            const std::size_t part = readU16(glyf, at + 2);
            at += 4 + ((flags & 0x1) != 0 ? 4 : 2);
            at += (flags & 0x8) != 0 ? 2 : (flags & 0x40) != 0 ? 4 : (flags & 0x80) != 0 ? 8 : 0;
            if (part < count && used[part] == 0) {
                used[part] = 1;
                pending.push_back(part);
            }
        }
    }
    QByteArray outGlyf;
    QByteArray outLoca;
    for (std::size_t g = 0; g < count; ++g) {
        appendU32(outLoca, static_cast<quint32>(outGlyf.size()));
        if (used[g] != 0) {
            outGlyf += glyf.mid(offset(g), offset(g + 1) - offset(g));
            outGlyf.append((4 - outGlyf.size() % 4) % 4, '\0');
        }
    }
    appendU32(outLoca, static_cast<quint32>(outGlyf.size()));
    glyf = outGlyf;
    loca = outLoca;
    head[50] = 0;
    head[51] = 1;
    return true;
}

// The tag that names a font as a subset ("ABCDEF+Name"): six capital letters, here drawn from the
// glyphs the subset holds, so that the same document always gets the same names and different
// subsets of one font get different ones.
std::string subsetTag(const std::vector<char>& used, const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const char c : name) {
        mix(static_cast<unsigned char>(c));
    }
    for (std::size_t g = 0; g < used.size(); ++g) {
        if (used[g] != 0) {
            for (int shift = 0; shift < 32; shift += 8) {
                mix(static_cast<unsigned char>(g >> shift));
            }
        }
    }
    std::string tag(6, 'A');
    for (char& letter : tag) {
        letter = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

bool isLamAlef(char16_t c) {
    return c >= 0xFEF5 && c <= 0xFEFC;
}

}  // namespace

// The writer's state, kept out of its header.
struct TrptPdfDocumentWriter::Impl {
    struct Font;
    struct PageFont {
        int Font;
        std::string Name;
    };
    // What the content stream has set so far on the page, so that it is set only when it changes.
    struct TextState {
        std::uint64_t Color = ~0ull;
        std::uint64_t Stroke = ~0ull;
        int Font = -1;
        double Size = -1;
    };

    // What the content stream takes of one glyph run that it writes, read on the adding thread:
    // the content is then made without copying the run's raw font (whose count every run of the
    // font shares, and the adding thread keeps changing) or reading the run at all.
    struct RunFacts {
        const TrptPreparedLine* Line;  // of the page being made
        Font* Target;
        double Size;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };

    // A page whose content stream is made and whose objects are numbered, to be compressed and
    // written. Holds no font and nothing of the prepared page: it can go to another thread.
    struct MadePage {
        std::string Content;
        int Contents = 0;
        int Object = 0;
        double Width = 0, Height = 0;
        std::vector<PageFont> Fonts;
        std::vector<std::pair<int, bool>> Alphas;
        // Set when the writer is to make the content stream itself; released on the adding
        // thread, since the last owner of a glyph run's font must be the thread that made it.
        std::shared_ptr<const TrptPreparedPage> Page;
        // The glyph runs to write, in the order of the content stream; filled by learnFonts().
        std::vector<RunFacts> Runs;
    };

    ~Impl() { stopWriter(true); }

    bool begin(QIODevice& device);
    bool addPage(const TrptPreparedPage& page);
    bool addPage(std::shared_ptr<const TrptPreparedPage> page);
    bool finish();

    // Checks the page and numbers its objects, with its content stream made here.
    bool makePage(const TrptPreparedPage& page, MadePage& made);
    bool checkSize(const TrptPreparedPage& page, MadePage& made);
    void numberPage(MadePage& made);
    // The content stream, from the page and the facts that learnFonts() gathered of its glyph
    // runs. The fonts of the runs belong to the thread that made them (Qt keeps FreeType state
    // per thread): the content is made from those facts alone, so that the background writer
    // never reads a run's font.
    bool makeContent(const TrptPreparedPage& page, MadePage& made);
    // On the adding thread, before makeContent: the page's fonts (their tables, the text of their
    // glyphs) learnt in the content's order, so that the objects are numbered as the fonts come,
    // and the facts of each run to write; false (with the error set) for a size that no font
    // engine serves.
    bool learnFonts(const TrptPreparedPage& page, std::vector<RunFacts>& runs);
    // Pages whose content reads more of a font than its fixed facts (underline and strike-out
    // metrics) are made on the adding thread.
    static bool needsFontEngine(const TrptPreparedPage& page);
    // Waits until the writer holds no page (so that the adding thread may make content).
    void drainWriter();
    void releaseWritten();
    bool enqueue(MadePage made);
    MadePage spare();
    // Compresses and writes a made page; touches only the output side (buffer, offsets, device).
    bool writePage(MadePage& made);
    void startWriter();
    // Waits until the writer has written what it holds (or drops it with discard) and ends it.
    void stopWriter(bool discard);
    void writerLoop();
    bool failed() const { return m_failed.load(std::memory_order_acquire); }

    // The font of a glyph run's raw font; a font engine seen before is found by its identity
    // alone, without reading its names.
    Font& fontOf(const QRawFont& raw);
    int newObject();
    void startObject(int object);
    void writeStream(int object, std::string_view dictionary, std::string_view data, bool compress);
    bool flush();
    bool fail(const QString& message);

    // The item's text; its sizes were checked by learnFonts().
    void writeItemText(std::string& out, const TrptPreparedItem& item,
                       std::vector<PageFont>& pageFonts);
    // The steps of writeItemText.
    using Placed = std::pair<double, quint32>;  // x, glyph
    // An item's text frame, and whether it leaves the text unturned (written shorter then).
    struct TextFrame {
        explicit TextFrame(const QTransform& transform)
            : Transform(transform),
              Upright(transform.m11() == 1 && transform.m12() == 0 && transform.m21() == 0 &&
                      transform.m22() == 1) {}
        QTransform Transform;
        bool Upright;
    };
    // False (with the error set) when the style's size, or the size of a valid raw font, is one
    // no font engine serves.
    bool checkStyleSize(const TrptPreparedStyle& style);
    bool checkRunSize(const TrptPreparedStyle& style, const QRawFont& raw);
    bool refuseSize(const TrptPreparedStyle& style, double size);
    static void appendClip(std::string& out, const QRectF& box);
    // One text object with the line's glyph runs (the next facts of m_runs), one positioned show
    // per baseline.
    void writeLineGlyphs(std::string& out, const TrptPreparedLine& line, const TextFrame& frame,
                         std::vector<PageFont>& pageFonts);
    // Names the font on the page if it is new there, and sets it unless it is set already.
    void selectFont(std::string& out, const Font& font, double size,
                    std::vector<PageFont>& pageFonts);
    // Fills m_placed with the glyphs from `from` on that stand on baseline y, in x order; gives
    // the index after them (at least from + 1).
    std::size_t collectBaseline(const Font& font, const QList<quint32>& glyphs,
                                const QList<QPointF>& positions, std::size_t from, double y);
    static void appendTextMatrix(std::string& out, const TextFrame& frame, const QPointF& origin);
    // Shows m_placed, kerned to the layout's places, and marks the glyphs used.
    void appendKernedGlyphs(std::string& out, Font& font, double size);
    // The underline and strike-out of one line.
    void writeLineStrokes(std::string& out, const TrptPreparedStyle& style,
                          const TrptPreparedLine& line, const QTransform& frame);
    // Learns the text behind each glyph of the run not known yet, from the line's characters.
    void learnText(Font& font, const QRawFont& raw, const QList<quint32>& glyphs,
                   const TrptPreparedItem& item, const TrptPreparedLine& line);
    void writeFont(Font& font);
    // Sets the fill or stroke colour (ARGB) unless it is set already.
    void setColor(std::string& out, std::uint32_t argb, bool stroke);

    // The output side: with a background writer, used by its thread alone until it has ended.
    QIODevice* m_device = nullptr;
    std::string m_buffer;           // written to the device in pieces
    qint64 m_written = 0;           // bytes before m_buffer
    std::vector<qint64> m_offsets;  // per object number, -1 until written
    int m_pagesWritten = 0;

    // The making side, on the thread that adds the pages.
    MadePage m_made;    // the page being made without a background writer, kept for its capacity
    int m_objects = 0;  // object numbers given out, 0 (the free entry) included
    std::vector<int> m_pages;
    int m_pagesObject = 0;
    int m_compression = 1;
    QString m_creator;
    bool m_needsPainter = false;

    // Set by either side; the first failure is the one reported.
    mutable std::mutex m_errorMutex;
    QString m_error;
    std::atomic<bool> m_failed{false};

    // The background writer: made pages go to it in order, and come back emptied for their
    // capacity.
    bool m_background = false;
    std::thread m_writer;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<MadePage> m_queue;
    std::vector<MadePage> m_spare;
    std::vector<std::shared_ptr<const TrptPreparedPage>> m_writtenPages;  // to release here
    bool m_writing = false;  // the writer holds a page out of the queue
    bool m_stop = false;
    bool m_discard = false;

    std::vector<std::unique_ptr<Font>> m_fonts;  // grown on the adding thread, under m_fontsMutex
    // Each font engine met, with its font: compared by engine, a run's raw font finds its font
    // without its names being read and compared. Grown on the adding thread alone (which so
    // stays the owner of the raw fonts), under m_fontsMutex; never shrunk until begin().
    struct FontAlias {
        QRawFont Raw;
        Font* Target;
    };
    std::vector<std::unique_ptr<FontAlias>> m_aliases;
    // The alias found last, per side (adding thread, background writer): runs mostly share a font.
    std::array<const FontAlias*, 2> m_lastAlias{};
    mutable std::mutex m_fontsMutex;
    std::unique_ptr<Font> m_unknownFont;  // stands in for a font that was not prepared
    TextState m_state;
    std::vector<std::pair<int, bool>> m_alphas;  // the page's opacities: alpha, stroking
    std::vector<std::pair<double, quint32>> m_placed;
    // The facts of the page whose content is being made, and the next one to write.
    const std::vector<RunFacts>* m_runs = nullptr;
    std::size_t m_nextRun = 0;
    // Of the page being learnt: where the facts of each shared list of runs begin.
    struct LineFacts {
        qsizetype Runs;
        std::uint32_t Length;
        std::size_t First, Count;
    };
    std::unordered_map<const QGlyphRun*, LineFacts> m_factsOfRuns;
};

// One font file as embedded: the glyphs used in the document, their widths and their text.
struct TrptPdfDocumentWriter::Impl::Font {
    QRawFont Raw;
    QString Family, Style;
    int Weight = 0;
    QFont::Style Slant = QFont::StyleNormal;
    int Object = 0;  // the Type0 font
    std::string Name;
    bool Embeddable = false;
    int UnitsPerEm = 1000;
    std::vector<double> Widths;  // per glyph, thousandths of the em
    std::vector<char> Used;
    std::vector<char> Learned;
    std::vector<QString> Texts;
    QHash<char32_t, quint32> GlyphOfChar;
    std::array<double, 4> Box{};
    double Ascent = 800, Descent = -200;

    double width(quint32 glyph) const { return glyph < Widths.size() ? Widths[glyph] : 0.0; }
};

int TrptPdfDocumentWriter::Impl::newObject() {
    // Only numbered here: the offsets belong to the output side, which may be another thread.
    return m_objects++;
}

void TrptPdfDocumentWriter::Impl::startObject(int object) {
    const auto index = static_cast<std::size_t>(object);
    if (index >= m_offsets.size()) {
        m_offsets.resize(index + 1, -1);
    }
    m_offsets[index] = m_written + static_cast<qint64>(m_buffer.size());
    appendInt(m_buffer, object);
    m_buffer += " 0 obj\n";
}

void TrptPdfDocumentWriter::Impl::writeStream(int object, std::string_view dictionary,
                                              std::string_view data, bool compress) {
    std::string packed = compress ? zlibCompressed(data, m_compression) : std::string();
    compress = compress && !packed.empty();
    const std::string_view body = compress ? std::string_view(packed) : data;
    startObject(object);
    m_buffer += "<< /Length ";
    appendInt(m_buffer, static_cast<long long>(body.size()));
    if (compress) {
        m_buffer += " /Filter /FlateDecode";
    }
    m_buffer += dictionary;
    m_buffer += " >>\nstream\n";
    m_buffer += body;
    m_buffer += "\nendstream\nendobj\n";
}

bool TrptPdfDocumentWriter::Impl::flush() {
    if (failed()) {
        return false;
    }
    if (!m_buffer.empty()) {
        const auto size = static_cast<qint64>(m_buffer.size());
        if (m_device == nullptr || m_device->write(m_buffer.data(), size) != size) {
            return fail(m_device != nullptr ? m_device->errorString() : QString());
        }
        m_written += size;
        m_buffer.clear();
    }
    return true;
}

bool TrptPdfDocumentWriter::Impl::fail(const QString& message) {
    std::lock_guard<std::mutex> guard(m_errorMutex);
    if (!m_failed.load(std::memory_order_relaxed) || m_error.isEmpty()) {
        m_error = message.isEmpty() ? QStringLiteral("The PDF could not be written.") : message;
    }
    m_failed.store(true, std::memory_order_release);
    return false;
}

bool TrptPdfDocumentWriter::Impl::begin(QIODevice& device) {
    stopWriter(true);
    m_device = &device;
    m_buffer.clear();
    m_written = 0;
    m_offsets.assign(1, 0);
    m_pagesWritten = 0;
    m_objects = 1;
    m_pages.clear();
    m_lastAlias = {};
    m_aliases.clear();
    m_fonts.clear();
    m_unknownFont = std::make_unique<Font>();
    m_needsPainter = false;
    {
        std::lock_guard<std::mutex> guard(m_errorMutex);
        m_failed.store(false);
        m_error.clear();
    }
    if (!device.isWritable()) {
        return fail(QStringLiteral("The PDF device is not open for writing."));
    }
    newObject();  // 1: catalog
    m_pagesObject = newObject();
    newObject();  // 3: document information
    m_buffer += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    if (m_background) {
        startWriter();
    }
    return true;
}

TrptPdfDocumentWriter::Impl::Font& TrptPdfDocumentWriter::Impl::fontOf(const QRawFont& raw) {
    // An alias, once published, is never changed or freed while a page is being written: the
    // memo of each side is read without the lock.
    const FontAlias*& memo = m_lastAlias[OnBackgroundWriter ? 1 : 0];
    if (memo != nullptr && memo->Raw == raw) {
        return *memo->Target;
    }
    std::unique_lock<std::mutex> fontsLock(m_fontsMutex);
    for (const auto& alias : m_aliases) {
        if (alias->Raw == raw) {
            memo = alias.get();
            return *alias->Target;
        }
    }
    fontsLock.unlock();
    const QString family = raw.familyName();
    const QString style = raw.styleName();
    fontsLock.lock();
    for (auto& font : m_fonts) {
        if (font->Weight == raw.weight() && font->Slant == raw.style() && font->Family == family &&
            font->Style == style) {
            if (!OnBackgroundWriter) {
                m_aliases.push_back(std::make_unique<FontAlias>(FontAlias{raw, font.get()}));
                memo = m_aliases.back().get();
            }
            return *font;
        }
    }
    fontsLock.unlock();
    if (OnBackgroundWriter) {
        // learnFonts() saw every font of the page; reading a new font's tables here would race
        // with the thread that owns it.
        fail(QStringLiteral("The font %1 was not prepared for the PDF.").arg(family));
        return *m_unknownFont;
    }
    auto font = std::make_unique<Font>();
    font->Raw = raw;
    font->Family = family;
    font->Style = style;
    font->Weight = raw.weight();
    font->Slant = raw.style();
    font->Object = newObject();
    const QByteArray head = raw.fontTable("head");
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray hmtx = raw.fontTable("hmtx");
    const QByteArray maxp = raw.fontTable("maxp");
    font->Embeddable = head.size() >= 54 && hhea.size() >= 36 && maxp.size() >= 6 &&
                       !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty();
    font->UnitsPerEm = std::max<int>(16, readU16(head, 18));
    const double scale = 1000.0 / font->UnitsPerEm;
    font->Box = {readS16(head, 36) * scale, readS16(head, 38) * scale, readS16(head, 40) * scale,
                 readS16(head, 42) * scale};
    font->Ascent = readS16(hhea, 4) * scale;
    font->Descent = readS16(hhea, 6) * scale;
    const int glyphs = readU16(maxp, 4);
    const int metrics = std::max<int>(1, readU16(hhea, 34));
    font->Widths.resize(static_cast<std::size_t>(glyphs));
    double last = 0;
    for (int g = 0; g < glyphs; ++g) {
        if (g < metrics) {
            last = readU16(hmtx, 4 * g) * scale;
        }
        // As written in the widths array, so that the kerning adds up to the layout's places.
        font->Widths[static_cast<std::size_t>(g)] = std::round(last * 1000) / 1000;
    }
    font->Used.assign(font->Widths.size(), 0);
    font->Learned.assign(font->Widths.size(), 0);
    font->Texts.resize(font->Widths.size());
    QByteArray name = postscriptName(raw.fontTable("name"));
    if (name.isEmpty()) {
        name = (family + u'-' + style).toLatin1();
    }
    font->Name = pdfName(name);
    fontsLock.lock();
    m_fonts.push_back(std::move(font));
    m_aliases.push_back(std::make_unique<FontAlias>(FontAlias{raw, m_fonts.back().get()}));
    memo = m_aliases.back().get();
    return *m_fonts.back();
}

void TrptPdfDocumentWriter::Impl::learnText(Font& font, const QRawFont& raw,
                                            const QList<quint32>& glyphs,
                                            const TrptPreparedItem& item,
                                            const TrptPreparedLine& line) {
    if (OnBackgroundWriter) {
        return;  // learnt by learnFonts() on the adding thread
    }
    const bool known = std::all_of(glyphs.begin(), glyphs.end(), [&](quint32 g) {
        return g >= font.Learned.size() || font.Learned[g] != 0;
    });
    if (known) {
        return;
    }
    // The glyphs were made from the text in its presentation forms, index for index; each glyph
    // is named by the letters that the text itself holds there.
    const QString& drawn = item.drawn().size() == item.Text.size() ? item.drawn() : item.Text;
    const qsizetype end = std::min<qsizetype>(line.Start + line.Length, drawn.size());
    for (qsizetype i = line.Start; i < end;) {
        const char16_t c = drawn[i].unicode();
        qsizetype size = 1;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < end && drawn[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, drawn[i + 1].unicode());
            size = 2;
        }
        QString text = item.Text.mid(i, size);
        if (isLamAlef(c)) {
            // Kept as the ligature: readers turn a glyph's letters round in right-to-left text,
            // and would read alef before lam. The no-break space after it stands for the alef.
            text = QString(QChar(c));
            size = 2;
        }
        i += size;
        if (text.isEmpty() || text[0].unicode() == 0xFEFF) {
            continue;
        }
        auto found = font.GlyphOfChar.constFind(code);
        if (found == font.GlyphOfChar.constEnd()) {
            const QList<quint32> own = raw.glyphIndexesForString(QString::fromUcs4(&code, 1));
            found = font.GlyphOfChar.insert(code, own.size() == 1 ? own[0] : 0);
        }
        const quint32 g = *found;
        if (g != 0 && g < font.Texts.size() && font.Texts[g].isEmpty()) {
            font.Texts[g] = text;
        }
    }
    for (quint32 g : glyphs) {
        if (g < font.Learned.size()) {
            font.Learned[g] = 1;
        }
    }
}

void TrptPdfDocumentWriter::Impl::writeItemText(std::string& out, const TrptPreparedItem& item,
                                                std::vector<PageFont>& pageFonts) {
    const TrptPreparedStyle& style = *item.Style;
    const bool clip = drawing::needsClip(item);
    const TextState beforeClip = m_state;
    if (clip) {
        appendClip(out, item.Box);
    }
    const TextFrame frame(item.textFrame());
    setColor(out, style.Color, false);
    for (const TrptPreparedLine& line : item.Lines) {
        if (line.Length == 0) {
            continue;
        }
        writeLineGlyphs(out, line, frame, pageFonts);
        if ((style.Font.Underline || style.Font.StrikeOut) && !line.Glyphs.isEmpty()) {
            writeLineStrokes(out, style, line, frame.Transform);
        }
    }
    if (clip) {
        out += "Q\n";
        m_state = beforeClip;  // as Q restores it
    }
}

namespace {

// Font engines serve sizes below 2^16 px only; a font beyond that cannot be read at all.
bool servedSize(double size) {
    return size > 0 && size <= MaxFontSize;
}

}  // namespace

bool TrptPdfDocumentWriter::Impl::checkStyleSize(const TrptPreparedStyle& style) {
    return servedSize(style.Font.Height) || refuseSize(style, style.Font.Height);
}

bool TrptPdfDocumentWriter::Impl::checkRunSize(const TrptPreparedStyle& style,
                                               const QRawFont& raw) {
    if (!raw.isValid()) {
        return true;
    }
    const double size = raw.pixelSize();
    return servedSize(size) || refuseSize(style, size);
}

bool TrptPdfDocumentWriter::Impl::refuseSize(const TrptPreparedStyle& style, double size) {
    return fail(QStringLiteral("%1: a font of %2 units cannot be written; sizes up to %3 can.")
                    .arg(style.Object)
                    .arg(size)
                    .arg(MaxFontSize));
}

void TrptPdfDocumentWriter::Impl::appendClip(std::string& out, const QRectF& box) {
    out += "q ";
    appendNumber(out, box.left());
    out += ' ';
    appendNumber(out, box.top());
    out += ' ';
    appendNumber(out, box.width());
    out += ' ';
    appendNumber(out, box.height());
    out += " re W n\n";
}

void TrptPdfDocumentWriter::Impl::writeLineGlyphs(std::string& out, const TrptPreparedLine& line,
                                                  const TextFrame& frame,
                                                  std::vector<PageFont>& pageFonts) {
    bool open = false;
    for (; m_nextRun < m_runs->size() && (*m_runs)[m_nextRun].Line == &line; ++m_nextRun) {
        const RunFacts& run = (*m_runs)[m_nextRun];
        Font& font = *run.Target;
        const double size = run.Size;
        const QList<quint32>& glyphs = run.Glyphs;
        const QList<QPointF>& positions = run.Positions;
        if (!open) {
            out += "BT\n";
            open = true;
        }
        selectFont(out, font, size, pageFonts);
        // Glyphs of one baseline, left to right, each shown after the kerning that brings it
        // from where the previous one ended to where the layout placed it.
        std::size_t from = 0;
        while (from < static_cast<std::size_t>(glyphs.size())) {
            const double y = positions[static_cast<qsizetype>(from)].y();
            if (!std::isfinite(y)) {
                ++from;
                continue;
            }
            from = collectBaseline(font, glyphs, positions, from, y);
            if (m_placed.empty()) {
                continue;
            }
            appendTextMatrix(
                out, frame,
                frame.Transform.map(line.Box.topLeft() + QPointF(m_placed[0].first, y)));
            appendKernedGlyphs(out, font, size);
        }
    }
    if (open) {
        out += "ET\n";
    }
}

void TrptPdfDocumentWriter::Impl::selectFont(std::string& out, const Font& font, double size,
                                             std::vector<PageFont>& pageFonts) {
    // Each font is named once on the page, whichever item uses it first.
    auto named = std::find_if(pageFonts.begin(), pageFonts.end(), [&](const PageFont& pageFont) {
        return pageFont.Font == font.Object;
    });
    if (named == pageFonts.end()) {
        pageFonts.push_back({font.Object, "F" + std::to_string(font.Object)});
        named = pageFonts.end() - 1;
    }
    if (m_state.Font != font.Object || m_state.Size != size) {
        out += '/';
        out += named->Name;
        out += ' ';
        appendNumber(out, size);
        out += " Tf\n";
        m_state.Font = font.Object;
        m_state.Size = size;
    }
}

std::size_t TrptPdfDocumentWriter::Impl::collectBaseline(const Font& font,
                                                         const QList<quint32>& glyphs,
                                                         const QList<QPointF>& positions,
                                                         std::size_t from, double y) {
    std::vector<Placed>& placed = m_placed;
    placed.clear();
    std::size_t to = from;
    for (; to < static_cast<std::size_t>(glyphs.size()) &&
           !(std::abs(positions[static_cast<qsizetype>(to)].y() - y) >= 1e-3);
         ++to) {
        const QPointF at = positions[static_cast<qsizetype>(to)];
        const quint32 glyph = glyphs[static_cast<qsizetype>(to)];
        // Glyphs that the font lacks or that stand nowhere are left out.
        if (std::isfinite(at.x()) && std::isfinite(at.y()) && glyph < font.Widths.size()) {
            placed.emplace_back(at.x(), glyph);
        }
    }
    auto byX = [](const Placed& a, const Placed& b) { return a.first < b.first; };
    if (!std::is_sorted(placed.begin(), placed.end(), byX)) {
        std::reverse(placed.begin(), placed.end());
        std::stable_sort(placed.begin(), placed.end(), byX);
    }
    return std::max(to, from + 1);
}

void TrptPdfDocumentWriter::Impl::appendTextMatrix(std::string& out, const TextFrame& frame,
                                                   const QPointF& origin) {
    // y flipped back, as the page's matrix turns it down.
    if (frame.Upright) {
        out += "1 0 0 -1 ";
    } else {
        appendNumber(out, frame.Transform.m11());
        out += ' ';
        appendNumber(out, frame.Transform.m12());
        out += ' ';
        appendNumber(out, -frame.Transform.m21());
        out += ' ';
        appendNumber(out, -frame.Transform.m22());
        out += ' ';
    }
    appendNumber(out, origin.x());
    out += ' ';
    appendNumber(out, origin.y());
    out += " Tm\n";
}

void TrptPdfDocumentWriter::Impl::appendKernedGlyphs(std::string& out, Font& font, double size) {
    out += "[<";
    double pen = m_placed[0].first;
    const double perUnit = 1000.0 / size;
    for (const auto& [x, glyph] : m_placed) {
        // The layout's places are in 1/64 units, the widths exact: a thousandth of the em
        // either way is left to add up until it shows.
        const long long kern = std::llround((pen - x) * perUnit);
        if (kern > 1 || kern < -1) {
            out += '>';
            appendInt(out, kern);
            out += '<';
            pen -= static_cast<double>(kern) / perUnit;
        }
        appendHex4(out, glyph);
        font.Used[glyph] = 1;
        pen += font.Widths[glyph] / perUnit;
    }
    out += ">] TJ\n";
}

void TrptPdfDocumentWriter::Impl::writeLineStrokes(std::string& out, const TrptPreparedStyle& style,
                                                   const TrptPreparedLine& line,
                                                   const QTransform& frame) {
    // Measured in the font of the line's first run.
    const QRawFont raw = line.Glyphs.front().rawFont();
    const double baseline = line.Box.top() + line.Ascent;
    const double thickness = std::max(0.5, raw.lineThickness());
    for (int pass = 0; pass < 2; ++pass) {
        if ((pass == 0 && !style.Font.Underline) || (pass == 1 && !style.Font.StrikeOut)) {
            continue;
        }
        const double at =
            pass == 0 ? baseline + raw.underlinePosition() : baseline - raw.xHeight() / 2;
        const QLineF stroke = frame.map(QLineF(line.Box.left(), at, line.Box.right(), at));
        appendNumber(out, thickness);
        out += " w 0 J\n";
        setColor(out, style.Color, true);
        appendNumber(out, stroke.x1());
        out += ' ';
        appendNumber(out, stroke.y1());
        out += " m ";
        appendNumber(out, stroke.x2());
        out += ' ';
        appendNumber(out, stroke.y2());
        out += " l S\n";
    }
}

void TrptPdfDocumentWriter::Impl::setColor(std::string& out, std::uint32_t argb, bool stroke) {
    std::uint64_t& current = stroke ? m_state.Stroke : m_state.Color;
    if (current == argb) {
        return;
    }
    const int alpha = static_cast<int>(argb >> 24);
    const int was = current > 0xFFFFFFFFull ? 255 : static_cast<int>(current >> 24);
    appendColor(out, argb, stroke ? "RG" : "rg");
    if (alpha != was) {
        // Translucent colours through a graphics state of their opacity, named by it.
        if (std::find(m_alphas.begin(), m_alphas.end(), std::pair(alpha, stroke)) ==
            m_alphas.end()) {
            m_alphas.emplace_back(alpha, stroke);
        }
        out += stroke ? "/As" : "/Af";
        appendInt(out, alpha);
        out += " gs\n";
    }
    current = argb;
}

bool TrptPdfDocumentWriter::Impl::addPage(const TrptPreparedPage& page) {
    if (failed() || m_device == nullptr) {
        stopWriter(true);
        return fail(QString());
    }
    if (!m_writer.joinable()) {
        return makePage(page, m_made) && writePage(m_made);
    }
    // Made here while the writer makes nothing, then written in the background.
    drainWriter();
    MadePage made = spare();
    if (!makePage(page, made)) {
        stopWriter(true);
        return false;
    }
    return enqueue(std::move(made));
}

bool TrptPdfDocumentWriter::Impl::addPage(std::shared_ptr<const TrptPreparedPage> page) {
    if (!m_writer.joinable() || page == nullptr || needsFontEngine(*page)) {
        return page != nullptr ? addPage(*page) : fail(QStringLiteral("No page to write."));
    }
    if (failed() || m_device == nullptr) {
        stopWriter(true);
        return fail(QString());
    }
    releaseWritten();
    MadePage made = spare();
    if (!checkSize(*page, made)) {
        stopWriter(true);
        return false;
    }
    if (!learnFonts(*page, made.Runs)) {
        stopWriter(true);
        return false;
    }
    numberPage(made);
    made.Page = std::move(page);
    return enqueue(std::move(made));
}

TrptPdfDocumentWriter::Impl::MadePage TrptPdfDocumentWriter::Impl::spare() {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    if (m_spare.empty()) {
        return {};
    }
    MadePage made = std::move(m_spare.back());
    m_spare.pop_back();
    return made;
}

bool TrptPdfDocumentWriter::Impl::enqueue(MadePage made) {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_queue.size() < MaxQueuedPages || failed(); });
    if (failed()) {
        lock.unlock();
        stopWriter(true);
        return false;
    }
    m_queue.push_back(std::move(made));
    lock.unlock();
    m_queueChanged.notify_all();
    return true;
}

void TrptPdfDocumentWriter::Impl::drainWriter() {
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_queueChanged.wait(lock, [this] { return (m_queue.empty() && !m_writing) || failed(); });
    }
    releaseWritten();
}

void TrptPdfDocumentWriter::Impl::releaseWritten() {
    std::vector<std::shared_ptr<const TrptPreparedPage>> written;
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        written.swap(m_writtenPages);
    }
    // Released here, outside the lock: the last reference to a page may free its glyph runs.
}

void TrptPdfDocumentWriter::Impl::startWriter() {
    m_stop = false;
    m_discard = false;
    m_writing = false;
    m_writer = std::thread([this] {
        OnBackgroundWriter = true;
        writerLoop();
    });
}

void TrptPdfDocumentWriter::Impl::stopWriter(bool discard) {
    if (!m_writer.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        m_stop = true;
        m_discard = m_discard || discard;
    }
    m_queueChanged.notify_all();
    m_writer.join();
    m_queue.clear();
    m_writtenPages.clear();
}

void TrptPdfDocumentWriter::Impl::writerLoop() {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_discard || m_queue.empty()) {
            return;  // told to stop, and nothing (more) to write
        }
        MadePage made = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        lock.unlock();
        // After a failure the pages are only taken, so that the adding thread never waits for
        // room.
        if (!failed() && (made.Page == nullptr || makeContent(*made.Page, made))) {
            writePage(made);
        }
        made.Content.clear();
        made.Fonts.clear();
        made.Alphas.clear();
        lock.lock();
        if (made.Page != nullptr) {
            m_writtenPages.push_back(std::move(made.Page));
        }
        m_writing = false;
        if (m_spare.size() < MaxQueuedPages + 1) {
            m_spare.push_back(std::move(made));
        }
        m_queueChanged.notify_all();
    }
}

bool TrptPdfDocumentWriter::Impl::needsFontEngine(const TrptPreparedPage& page) {
    return std::any_of(page.Items.begin(), page.Items.end(), [](const TrptPreparedItem& item) {
        return item.Style != nullptr && !item.Text.isEmpty() &&
               (item.Style->Font.Underline || item.Style->Font.StrikeOut);
    });
}

bool TrptPdfDocumentWriter::Impl::learnFonts(const TrptPreparedPage& page,
                                             std::vector<RunFacts>& runs) {
    // Released here, on the adding thread, with the capacity kept.
    runs.clear();
    // Items of one text share their lines' runs (the layout keeps them once): a line whose runs
    // were seen on the page takes the facts of the first, checked and learnt as they are.
    m_factsOfRuns.clear();
    // The items, lines and runs that writeItemText writes, in its order; the runs of a line
    // that is not written are checked all the same. Each accessor of a run copies (the raw font
    // is an object of its own): one call each.
    for (const TrptPreparedItem& item : page.Items) {
        if (item.Style == nullptr || item.Text.isEmpty()) {
            continue;
        }
        const TrptPreparedStyle& style = *item.Style;
        if (!checkStyleSize(style)) {
            return false;
        }
        for (const TrptPreparedLine& line : item.Lines) {
            if (line.Glyphs.isEmpty()) {
                continue;
            }
            const auto [seen, added] = m_factsOfRuns.try_emplace(
                line.Glyphs.constData(),
                LineFacts{line.Glyphs.size(), line.Length, runs.size(), 0});
            if (!added && seen->second.Runs == line.Glyphs.size() &&
                seen->second.Length == line.Length) {
                for (std::size_t k = 0; k < seen->second.Count; ++k) {
                    RunFacts facts = runs[seen->second.First + k];
                    facts.Line = &line;
                    runs.push_back(std::move(facts));
                }
                continue;
            }
            const std::size_t first = runs.size();
            for (const QGlyphRun& run : line.Glyphs) {
                const QRawFont raw = run.rawFont();
                if (!checkRunSize(style, raw)) {
                    return false;
                }
                if (line.Length == 0 || !raw.isValid()) {
                    continue;
                }
                QList<quint32> glyphs = run.glyphIndexes();
                if (glyphs.isEmpty()) {
                    continue;
                }
                QList<QPointF> positions = run.positions();
                if (positions.size() != glyphs.size()) {
                    continue;
                }
                Font& font = fontOf(raw);
                learnText(font, raw, glyphs, item, line);
                runs.push_back(
                    {&line, &font, raw.pixelSize(), std::move(glyphs), std::move(positions)});
            }
            if (added) {
                seen->second.Count = runs.size() - first;
            }
        }
    }
    return true;
}

bool TrptPdfDocumentWriter::Impl::checkSize(const TrptPreparedPage& page, MadePage& made) {
    // Whole points, as paper sizes are given (A4 is 842 x 595).
    made.Width = std::round(page.Size.width() * PointsPerUnit);
    made.Height = std::round(page.Size.height() * PointsPerUnit);
    if (!(made.Width >= 1 && made.Height >= 1 && made.Width < 200000 && made.Height < 200000)) {
        return fail(QStringLiteral("Page %1 has no valid paper size.").arg(m_pages.size() + 1));
    }
    return true;
}

void TrptPdfDocumentWriter::Impl::numberPage(MadePage& made) {
    made.Contents = newObject();
    made.Object = newObject();
    m_pages.push_back(made.Object);
}

bool TrptPdfDocumentWriter::Impl::makePage(const TrptPreparedPage& page, MadePage& made) {
    if (!checkSize(page, made) || !learnFonts(page, made.Runs) || !makeContent(page, made)) {
        return false;
    }
    numberPage(made);
    return true;
}

bool TrptPdfDocumentWriter::Impl::makeContent(const TrptPreparedPage& page, MadePage& made) {
    std::string& content = made.Content;
    content.clear();
    // Report units from the paper's top-left corner, y down, as everywhere else.
    content += "0.75 0 0 -0.75 0 ";
    appendNumber(content, made.Height, 3);
    content += " cm\n";

    std::vector<PageFont> pageFonts;
    m_runs = &made.Runs;
    m_nextRun = 0;
    m_state = TextState();
    m_alphas.clear();
    struct FrameBatch {
        const TrptPreparedStyle* Style;
        QList<QLineF> Lines;
    };
    std::vector<FrameBatch> frames;
    for (const TrptPreparedItem& item : page.Items) {
        if (item.Style == nullptr) {
            continue;
        }
        const TrptPreparedStyle& style = *item.Style;
        if (drawing::hasFill(style)) {
            setColor(content, style.FillColor, false);
            appendNumber(content, item.Box.left());
            content += ' ';
            appendNumber(content, item.Box.top());
            content += ' ';
            appendNumber(content, item.Box.width());
            content += ' ';
            appendNumber(content, item.Box.height());
            content += " re f\n";
        }
        if (drawing::hasFrame(style)) {
            FrameBatch* batch = nullptr;
            for (FrameBatch& candidate : frames) {
                if (drawing::sameFramePen(*candidate.Style, style)) {
                    batch = &candidate;
                    break;
                }
            }
            if (batch == nullptr) {
                frames.push_back({&style, {}});
                batch = &frames.back();
            }
            drawing::appendFrameLines(item, batch->Lines);
        }
    }
    for (const TrptPreparedItem& item : page.Items) {
        if (item.Style != nullptr && !item.Text.isEmpty()) {
            writeItemText(content, item, pageFonts);
        }
    }
    for (const FrameBatch& batch : frames) {
        const TrptPreparedStyle& style = *batch.Style;
        const double width = drawing::strokeWidthOf(style);
        appendNumber(content, width, 3);
        content += " w 2 J 0 j\n";
        setColor(content, style.FrameColor, true);
        content += '[';
        for (double d : drawing::dashPatternOf(style.FrameStyle)) {
            appendNumber(content, d * width, 3);
            content += ' ';
        }
        content += "] 0 d\n";
        const QList<QLineF> lines = drawing::mergesLines(style)
                                        ? drawing::mergedFrameLines(batch.Lines, width)
                                        : batch.Lines;
        for (const QLineF& line : lines) {
            appendNumber(content, line.x1());
            content += ' ';
            appendNumber(content, line.y1());
            content += " m ";
            appendNumber(content, line.x2());
            content += ' ';
            appendNumber(content, line.y2());
            content += " l\n";
        }
        content += "S\n";
    }

    Q_ASSERT_X(m_nextRun == made.Runs.size(), "TrptPdfDocumentWriter::makeContent",
               "the runs written are the runs learnt");
    made.Fonts = std::move(pageFonts);
    made.Alphas = m_alphas;
    return true;
}

bool TrptPdfDocumentWriter::Impl::writePage(MadePage& made) {
    writeStream(made.Contents, {}, made.Content, m_compression > 0);
    startObject(made.Object);
    m_buffer += "<< /Type /Page /Parent ";
    appendInt(m_buffer, m_pagesObject);
    m_buffer += " 0 R /MediaBox [0 0 ";
    appendNumber(m_buffer, made.Width, 3);
    m_buffer += ' ';
    appendNumber(m_buffer, made.Height, 3);
    m_buffer += "] /Resources << /ProcSet [/PDF /Text] /Font <<";
    for (const PageFont& font : made.Fonts) {
        m_buffer += " /";
        m_buffer += font.Name;
        m_buffer += ' ';
        appendInt(m_buffer, font.Font);
        m_buffer += " 0 R";
    }
    m_buffer += " >>";
    if (!made.Alphas.empty()) {
        m_buffer += " /ExtGState <<";
        for (const auto& [alpha, stroke] : made.Alphas) {
            m_buffer += stroke ? " /As" : " /Af";
            appendInt(m_buffer, alpha);
            m_buffer += stroke ? " << /CA " : " << /ca ";
            appendNumber(m_buffer, alpha / 255.0);
            m_buffer += " >>";
        }
        m_buffer += " >>";
    }
    m_buffer += " >> /Contents ";
    appendInt(m_buffer, made.Contents);
    m_buffer += " 0 R >>\nendobj\n";
    // Page 1 goes out at once, so that a reader of the file (or a watcher of the disk) sees it
    // early; then in pieces.
    ++m_pagesWritten;
    return (m_pagesWritten > 1 && m_buffer.size() < FlushSize) || flush();
}

void TrptPdfDocumentWriter::Impl::writeFont(Font& font) {
    const QRawFont& raw = font.Raw;
    const int cidFont = newObject();
    const int descriptor = newObject();
    const int file = newObject();
    const int toUnicode = newObject();

    // Only the glyphs used are embedded: the name says so, as readers expect of a subset.
    const std::string name = subsetTag(font.Used, font.Name) + '+' + font.Name;
    startObject(font.Object);
    m_buffer += "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                " /Encoding /Identity-H /DescendantFonts [";
    appendInt(m_buffer, cidFont);
    m_buffer += " 0 R] /ToUnicode ";
    appendInt(m_buffer, toUnicode);
    m_buffer += " 0 R >>\nendobj\n";

    startObject(cidFont);
    m_buffer += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                " /FontDescriptor ";
    appendInt(m_buffer, descriptor);
    m_buffer += " 0 R /CIDToGIDMap /Identity /DW 0 /W [";
    for (std::size_t g = 0; g < font.Used.size();) {
        if (font.Used[g] == 0) {
            ++g;
            continue;
        }
        appendInt(m_buffer, static_cast<long long>(g));
        m_buffer += " [";
        for (; g < font.Used.size() && font.Used[g] != 0; ++g) {
            appendNumber(m_buffer, font.Widths[g]);
            m_buffer += ' ';
        }
        m_buffer += "]\n";
    }
    m_buffer += "] >>\nendobj\n";

    startObject(descriptor);
    m_buffer += "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
    for (double v : font.Box) {
        appendNumber(m_buffer, v, 0);
        m_buffer += ' ';
    }
    m_buffer += "] /ItalicAngle ";
    m_buffer += font.Slant == QFont::StyleNormal ? "0" : "-12";
    m_buffer += " /Ascent ";
    appendNumber(m_buffer, font.Ascent, 0);
    m_buffer += " /Descent ";
    appendNumber(m_buffer, font.Descent, 0);
    m_buffer += " /CapHeight ";
    appendNumber(m_buffer, font.Ascent, 0);
    m_buffer += " /StemV ";
    m_buffer += font.Weight >= QFont::Bold ? "120" : "80";
    m_buffer += " /FontFile2 ";
    appendInt(m_buffer, file);
    m_buffer += " 0 R >>\nendobj\n";

    // The font file rebuilt from the tables that a TrueType rasteriser needs.
    static constexpr std::array<const char*, 13> tags = {"OS/2", "cmap", "cvt ", "fpgm", "gasp",
                                                         "glyf", "head", "hhea", "hmtx", "loca",
                                                         "maxp", "name", "prep"};
    std::vector<std::pair<const char*, QByteArray>> tables;
    for (const char* tag : tags) {
        QByteArray data = raw.fontTable(tag);
        if (!data.isEmpty()) {
            if (std::strcmp(tag, "head") == 0) {
                std::memset(data.data() + 8, 0, 4);  // checkSumAdjustment, left out
            }
            tables.emplace_back(tag, std::move(data));
        }
    }
    auto table = [&](const char* tag) -> QByteArray* {
        for (auto& [name, data] : tables) {
            if (std::strcmp(name, tag) == 0) {
                return &data;
            }
        }
        return nullptr;
    };
    QByteArray* glyf = table("glyf");
    QByteArray* loca = table("loca");
    QByteArray* head = table("head");
    if (glyf != nullptr && loca != nullptr && head != nullptr) {
        QByteArray newGlyf = *glyf, newLoca = *loca, newHead = *head;
        if (subsetGlyphs(newGlyf, newLoca, newHead, font.Used)) {
            *glyf = std::move(newGlyf);
            *loca = std::move(newLoca);
            *head = std::move(newHead);
        }
    }
    QByteArray sfnt;
    const auto count = static_cast<quint32>(tables.size());
    quint32 power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    appendU32(sfnt, 0x00010000);
    appendU16(sfnt, count);
    appendU16(sfnt, power * 16);
    appendU16(sfnt, log2);
    appendU16(sfnt, count * 16 - power * 16);
    quint32 offset = 12 + 16 * count;
    for (const auto& [tag, data] : tables) {
        sfnt.append(tag, 4);
        appendU32(sfnt, tableChecksum(data));
        appendU32(sfnt, offset);
        appendU32(sfnt, static_cast<quint32>(data.size()));
        offset += static_cast<quint32>((data.size() + 3) & ~3);
    }
    for (const auto& [tag, data] : tables) {
        sfnt += data;
        sfnt.append(static_cast<qsizetype>((4 - data.size() % 4) % 4), '\0');
    }
    std::string length1 = " /Length1 ";
    appendInt(length1, sfnt.size());
    writeStream(file, length1,
                std::string_view(sfnt.constData(), static_cast<std::size_t>(sfnt.size())), true);

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<quint32> named;
    for (std::size_t g = 0; g < font.Used.size(); ++g) {
        if (font.Used[g] != 0 && !font.Texts[g].isEmpty()) {
            named.push_back(static_cast<quint32>(g));
        }
    }
    for (std::size_t i = 0; i < named.size(); i += 100) {
        const std::size_t end = std::min(named.size(), i + 100);
        appendInt(cmap, static_cast<long long>(end - i));
        cmap += " beginbfchar\n";
        for (std::size_t k = i; k < end; ++k) {
            cmap += '<';
            appendHex4(cmap, named[k]);
            cmap += "> <";
            for (QChar c : font.Texts[named[k]]) {
                appendHex4(cmap, c.unicode());
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    writeStream(toUnicode, {}, cmap, m_compression > 0);
}

bool TrptPdfDocumentWriter::Impl::finish() {
    stopWriter(false);  // what it holds is written first
    if (failed() || m_device == nullptr) {
        return fail(QString());
    }
    if (m_pages.empty()) {
        return fail(QStringLiteral("The PDF has no pages."));
    }
    for (const auto& font : m_fonts) {
        if (!font->Embeddable) {
            m_needsPainter = true;
            return fail(
                QStringLiteral("The font %1 has no TrueType outlines to embed.").arg(font->Family));
        }
    }
    for (const auto& font : m_fonts) {
        writeFont(*font);
        if (m_buffer.size() >= FlushSize && !flush()) {
            return false;
        }
    }
    startObject(m_pagesObject);
    m_buffer += "<< /Type /Pages /Count ";
    appendInt(m_buffer, static_cast<long long>(m_pages.size()));
    m_buffer += " /Kids [";
    for (int page : m_pages) {
        appendInt(m_buffer, page);
        m_buffer += " 0 R ";
    }
    m_buffer += "] >>\nendobj\n";
    startObject(1);
    m_buffer += "<< /Type /Catalog /Pages ";
    appendInt(m_buffer, m_pagesObject);
    m_buffer += " 0 R >>\nendobj\n";
    startObject(3);
    m_buffer +=
        "<< /Creator " + pdfText(m_creator) + " /Producer " + pdfText(m_creator) + " >>\nendobj\n";

    m_offsets.resize(static_cast<std::size_t>(m_objects), -1);
    const qint64 xref = m_written + static_cast<qint64>(m_buffer.size());
    m_buffer += "xref\n0 ";
    appendInt(m_buffer, static_cast<long long>(m_offsets.size()));
    m_buffer += "\n0000000000 65535 f \n";
    for (std::size_t i = 1; i < m_offsets.size(); ++i) {
        char entry[40];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                      static_cast<long long>(std::max<qint64>(0, m_offsets[i])));
        m_buffer += entry;
    }
    m_buffer += "trailer\n<< /Size ";
    appendInt(m_buffer, static_cast<long long>(m_offsets.size()));
    m_buffer += " /Root 1 0 R /Info 3 0 R >>\nstartxref\n";
    appendInt(m_buffer, xref);
    m_buffer += "\n%%EOF\n";
    return flush();
}

TrptPdfDocumentWriter::TrptPdfDocumentWriter() : d(std::make_unique<Impl>()) {}
TrptPdfDocumentWriter::~TrptPdfDocumentWriter() = default;

void TrptPdfDocumentWriter::setCreator(const QString& creator) {
    d->m_creator = creator;
}

void TrptPdfDocumentWriter::setCompressionLevel(int level) {
    d->m_compression = level;
}

void TrptPdfDocumentWriter::setBackgroundWriting(bool on) {
    d->m_background = on;
}

bool TrptPdfDocumentWriter::begin(QIODevice& device) {
    return d->begin(device);
}

bool TrptPdfDocumentWriter::addPage(const TrptPreparedPage& page) {
    return d->addPage(page);
}

bool TrptPdfDocumentWriter::addPage(std::shared_ptr<const TrptPreparedPage> page) {
    return d->addPage(std::move(page));
}

bool TrptPdfDocumentWriter::finish() {
    return d->finish();
}

QString TrptPdfDocumentWriter::errorString() const {
    std::lock_guard<std::mutex> guard(d->m_errorMutex);
    return d->m_error;
}

bool TrptPdfDocumentWriter::needsPainter() const {
    return d->m_needsPainter;
}

bool TrptPdfDocumentWriter::hasFontWithoutOutlines() const {
    std::lock_guard<std::mutex> guard(d->m_fontsMutex);
    return std::any_of(d->m_fonts.begin(), d->m_fonts.end(),
                       [](const auto& font) { return !font->Embeddable; });
}

}  // namespace report_engine
