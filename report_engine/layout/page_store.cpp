/*
 * Serializes prepared pages into one temporary file that only grows, and rebuilds them from an
 * offset and a length. Writing a page encodes it into a reused buffer and appends that; reading
 * fetches the bytes and decodes them into a new page. Styles and fonts go into tables in memory
 * and the file holds only their numbers, so a record can be decoded only by the store that wrote
 * it. The encoder and decoder must handle the same fields with the same types in the same order,
 * since the records carry no tags.
 */
#include "report_engine/layout/page_store.h"

#include <QDir>
#include <QTemporaryFile>

#include <cstring>
#include <type_traits>

#include <unistd.h>

namespace report_engine {
namespace {

// Positions go to the file as they lie in memory: x then y, each a double.
static_assert(sizeof(QPointF) == 2 * sizeof(double) && std::is_trivially_copyable_v<QPointF>);

// Plain little-endian records: the file never leaves this process, so no versioning is needed,
// only exactness (doubles are stored bit for bit).
class Writer {
public:
    // The buffer keeps its capacity from page to page: a page is encoded without reallocating.
    explicit Writer(std::string& out) : m_out(out) { m_out.clear(); }

    // Writes sizeof(T) raw bytes, so the type of the argument sets the format: what goes out as
    // qint32 must be read as qint32. That is why callers cast counts and enumerations explicitly.
    // QRectF and QString arguments choose the overloads below.
    template <typename T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        m_out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put(const QRectF& r) {
        put(r.x());
        put(r.y());
        put(r.width());
        put(r.height());
    }
    // The length in UTF-16 units, then two bytes for each: "abc" takes 4 + 6 = 10 bytes.
    void put(const QString& s) {
        put(static_cast<quint32>(s.size()));
        m_out.append(reinterpret_cast<const char*>(s.constData()),
                     static_cast<std::size_t>(s.size()) * sizeof(QChar));
    }
    // Its size, then the elements as put() one by one would write them, in one append.
    template <typename T>
    void putAll(const QList<T>& list) {
        static_assert(std::is_trivially_copyable_v<T>);
        put(static_cast<quint32>(list.size()));
        m_out.append(reinterpret_cast<const char*>(list.constData()),
                     static_cast<std::size_t>(list.size()) * sizeof(T));
    }

private:
    std::string& m_out;
};

// Walks over the bytes without owning them, so the array must outlive the reader. What it hands
// out is copied, and a page decoded from it doesn't depend on the array. Each read checks the
// bytes left first and returns false when they are too few.
class Reader {
public:
    explicit Reader(const QByteArray& in) : m_data(in.constData()), m_left(in.size()) {}

    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_left < static_cast<qsizetype>(sizeof value)) {
            return false;
        }
        // Copied rather than read through a cast pointer, since values lie unaligned after a
        // one-byte flag.
        std::memcpy(&value, m_data, sizeof value);
        m_data += sizeof value;
        m_left -= static_cast<qsizetype>(sizeof value);
        return true;
    }
    bool get(QRectF& r) {
        double x = 0, y = 0, w = 0, h = 0;
        if (!get(x) || !get(y) || !get(w) || !get(h)) {
            return false;
        }
        r = QRectF(x, y, w, h);
        return true;
    }
    bool get(QString& s) {
        quint32 size = 0;
        // Compares whole characters: 7 bytes left hold 3, so a size of 4 is refused. Dividing the
        // bytes left avoids a product that could overflow.
        if (!get(size) || m_left / static_cast<qsizetype>(sizeof(QChar)) < size) {
            return false;
        }
        s = QString(reinterpret_cast<const QChar*>(m_data), static_cast<qsizetype>(size));
        m_data += size * sizeof(QChar);
        m_left -= static_cast<qsizetype>(size * sizeof(QChar));
        return true;
    }
    // count elements as putAll wrote them.
    template <typename T>
    bool getAll(QList<T>& list, quint32 count) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Checked before the resize, so a count larger than the bytes left never causes an
        // allocation.
        if (m_left / static_cast<qsizetype>(sizeof(T)) < static_cast<qsizetype>(count)) {
            return false;
        }
        list.resize(count);
        std::memcpy(list.data(), m_data, count * sizeof(T));
        m_data += count * sizeof(T);
        m_left -= static_cast<qsizetype>(count * sizeof(T));
        return true;
    }
    bool atEnd() const { return m_left == 0; }

private:
    const char* m_data;
    qsizetype m_left;
};

}  // namespace

TrptPageStore::TrptPageStore() = default;
TrptPageStore::~TrptPageStore() = default;

// Called by the first write(), so a store that never receives a page creates no file.
bool TrptPageStore::open() {
    auto file =
        std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/report-pages-XXXXXX"));
    if (!file->open()) {
        m_error = QStringLiteral("cannot create the page cache file in %1: %2")
                      .arg(QDir::tempPath(), file->errorString());
        return false;
    }
    // The open descriptor keeps the file; its name goes at once, so that it is removed however
    // the process ends.
    file->setAutoRemove(false);
    ::unlink(QFile::encodeName(file->fileName()).constData());
    // Kept only once it is open: after a failure m_file stays null and the next write() tries
    // again.
    m_file = std::move(file);
    return true;
}

// Numbers a style by its address, not its contents: two equal styles at different addresses get
// two numbers. The proposed number is the size of m_styles before the push, which is the index the
// push then gives it. m_styles also shares ownership, so the address can't be reused by another
// style while its number is in the map.
int TrptPageStore::styleNumber(const std::shared_ptr<const TrptPreparedStyle>& style) {
    const auto [it, added] =
        m_styleNumbers.try_emplace(style.get(), static_cast<int>(m_styles.size()));
    if (added) {
        m_styles.push_back(style);
    }
    return it->second;
}

// Fonts are compared by value, first with the one used last and then in order. Entries are only
// appended, so a number already written to the file keeps its meaning.
int TrptPageStore::fontNumber(const QRawFont& font) {
    // Runs of one page mostly share a font.
    if (m_lastFont < m_fonts.size() && m_fonts[m_lastFont] == font) {
        return static_cast<int>(m_lastFont);
    }
    for (std::size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i] == font) {
            m_lastFont = i;
            return static_cast<int>(i);
        }
    }
    m_fonts.push_back(font);
    m_lastFont = m_fonts.size() - 1;
    return static_cast<int>(m_lastFont);
}

// The result refers to m_buffer and is overwritten by the next call. Any change to the order or
// type of a field here needs the same change in decode().
const std::string& TrptPageStore::encode(const TrptPreparedPage& page) {
    Writer out(m_buffer);
    out.put(page.Size.width());
    out.put(page.Size.height());
    out.put(page.Margins.left());
    out.put(page.Margins.top());
    out.put(page.Margins.right());
    out.put(page.Margins.bottom());
    out.put(static_cast<qint32>(page.PaperSize));
    out.put(static_cast<quint32>(page.Items.size()));
    // Items of the same text share their lines' glyph runs (the layout keeps them once): such a
    // line is written as the number of the page's first line with those runs, which spares
    // reading the runs again and keeps them shared when the page is read back.
    m_linesByGlyphs.clear();
    // Counts lines over the whole page, not per item: an item of two lines followed by one of a
    // single line gives 0, 1 and 2.
    qint32 lineNumber = 0;
    for (const TrptPreparedItem& item : page.Items) {
        out.put(static_cast<qint32>(styleNumber(item.Style)));
        out.put(item.Box);
        out.put(item.Text);
        // The presentation forms too: the PDF names its glyphs by them.
        out.put(item.Drawn);
        // The value follows only when the flag is 1, so an item without a number costs one byte
        // here.
        out.put(static_cast<quint8>(item.Number.has_value()));
        if (item.Number) {
            out.put(*item.Number);
        }
        out.put(static_cast<quint32>(item.Lines.size()));
        for (const TrptPreparedLine& line : item.Lines) {
            out.put(line.Start);
            out.put(line.Length);
            out.put(line.Box);
            out.put(line.Ascent);
            // Advanced for every line, with or without glyphs, because decode() also counts every
            // line. Skipping any would shift the numbers that later shared lines refer to.
            const qint32 number = lineNumber++;
            if (!line.Glyphs.isEmpty()) {
                // Lists that share their data have the same address. It identifies them only while
                // this page is alive, so the map starts empty for each page.
                const auto [first, added] = m_linesByGlyphs.try_emplace(
                    line.Glyphs.constData(), SharedRuns{number, line.Glyphs.size()});
                // The same address with a different count is not the same list, so such a line is
                // written in full.
                if (!added && first->second.Count == line.Glyphs.size()) {
                    out.put(first->second.Line);
                    continue;
                }
            }
            // -1 announces runs written in full, since 0 is a valid line number. A line without
            // glyphs also comes here and writes a run count of 0.
            out.put(qint32{-1});
            out.put(static_cast<quint32>(line.Glyphs.size()));
            for (const QGlyphRun& run : line.Glyphs) {
                // Each accessor copies: one call each.
                out.put(static_cast<qint32>(fontNumber(run.rawFont())));
                out.put(static_cast<qint32>(run.flags().toInt()));
                out.put(run.boundingRect());
                out.putAll(run.glyphIndexes());
                out.putAll(run.positions());
            }
        }
    }
    return m_buffer;
}

// On failure the page may be left partly filled; read() then discards it.
bool TrptPageStore::decode(const QByteArray& bytes, TrptPreparedPage& page) const {
    Reader in(bytes);
    double w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
    qint32 paper = 0;
    quint32 items = 0;
    if (!in.get(w) || !in.get(h) || !in.get(l) || !in.get(t) || !in.get(r) || !in.get(b) ||
        !in.get(paper) || !in.get(items)) {
        return false;
    }
    page.Size = QSizeF(w, h);
    page.Margins = QMarginsF(l, t, r, b);
    page.PaperSize = paper;
    page.Items.resize(items);
    // The pointers stay valid because Items, and each item's Lines, get their final size before
    // the address of an element is taken, and don't grow afterwards.
    std::vector<const QList<QGlyphRun>*> decoded;  // the page's lines so far, for shared runs
    for (TrptPreparedItem& item : page.Items) {
        qint32 style = -1;
        quint32 lines = 0;
        // The number is checked against the table before it is used as an index below.
        if (!in.get(style) || style < 0 || style >= static_cast<qint32>(m_styles.size()) ||
            !in.get(item.Box) || !in.get(item.Text) || !in.get(item.Drawn)) {
            return false;
        }
        quint8 hasNumber = 0;
        if (!in.get(hasNumber) || hasNumber > 1) {
            return false;
        }
        if (hasNumber != 0) {
            double number = 0;
            if (!in.get(number)) {
                return false;
            }
            item.Number = number;
        }
        if (!in.get(lines)) {
            return false;
        }
        item.Style = m_styles[static_cast<std::size_t>(style)];
        item.Lines.resize(lines);
        for (TrptPreparedLine& line : item.Lines) {
            quint32 runs = 0;
            qint32 shared = -1;
            if (!in.get(line.Start) || !in.get(line.Length) || !in.get(line.Box) ||
                !in.get(line.Ascent) || !in.get(shared)) {
                return false;
            }
            if (shared >= 0) {
                // The runs of an earlier line of the page, shared as they were when written.
                if (static_cast<std::size_t>(shared) >= decoded.size()) {
                    return false;
                }
                line.Glyphs = *decoded[static_cast<std::size_t>(shared)];
                // A shared line is recorded too, to keep the numbering in step with encode().
                decoded.push_back(&line.Glyphs);
                continue;
            }
            if (shared != -1 || !in.get(runs)) {
                return false;
            }
            decoded.push_back(&line.Glyphs);
            line.Glyphs.reserve(runs);
            for (quint32 k = 0; k < runs; ++k) {
                qint32 font = -1, flags = 0;
                QRectF bounds;
                quint32 glyphCount = 0, positionCount = 0;
                if (!in.get(font) || font < 0 || font >= static_cast<qint32>(m_fonts.size()) ||
                    !in.get(flags) || !in.get(bounds) || !in.get(glyphCount)) {
                    return false;
                }
                QList<quint32> glyphs;
                QList<QPointF> positions;
                if (!in.getAll(glyphs, glyphCount) || !in.get(positionCount) ||
                    !in.getAll(positions, positionCount)) {
                    return false;
                }
                QGlyphRun run;
                run.setRawFont(m_fonts[static_cast<std::size_t>(font)]);
                run.setGlyphIndexes(glyphs);
                run.setPositions(positions);
                run.setFlags(QGlyphRun::GlyphRunFlags::fromInt(flags));
                run.setBoundingRect(bounds);
                line.Glyphs.append(std::move(run));
            }
        }
    }
    // Bytes left over mean that the record and its decoding disagree, so they count as damage as
    // well.
    return in.atEnd();
}

// Fills in the location and advances m_end only after the whole record is written. A failed write
// thus leaves both as they were, and the next one starts at the same offset.
bool TrptPageStore::write(const TrptPreparedPage& page, Location& where) {
    if (!m_file && !open()) {
        return false;
    }
    const std::string& bytes = encode(page);
    const auto size = static_cast<qint64>(bytes.size());
    // The seek is needed each time, because read() moves the position in the same file.
    if (!m_file->seek(m_end) || m_file->write(bytes.data(), size) != size) {
        m_error = QStringLiteral("cannot write the page cache file: %1").arg(m_file->errorString());
        return false;
    }
    where.Offset = m_end;
    where.Length = size;
    // Records of 900 and 700 bytes get offsets 0 and 900 and leave m_end at 1600. Space isn't
    // reused: a page written twice takes up room twice.
    m_end += size;
    return true;
}

// Each call builds a separate page; the store keeps no decoded pages itself.
std::shared_ptr<TrptPreparedPage> TrptPageStore::read(const Location& where) {
    // A default Location has offset -1 and is refused here. With m_end at 1600, offset 900 and
    // length 700 just fit.
    if (!m_file || where.Offset < 0 || where.Offset + where.Length > m_end) {
        m_error = QStringLiteral("the page is not in the page cache file");
        return nullptr;
    }
    QByteArray bytes;
    // A short read counts as a failure, so decode() gets complete records only.
    if (!m_file->seek(where.Offset) ||
        (bytes = m_file->read(where.Length)).size() != where.Length) {
        m_error = QStringLiteral("cannot read the page cache file: %1").arg(m_file->errorString());
        return nullptr;
    }
    auto page = std::make_shared<TrptPreparedPage>();
    if (!decode(bytes, *page)) {
        m_error = QStringLiteral("the page cache file is damaged");
        return nullptr;
    }
    return page;
}

}  // namespace report_engine
