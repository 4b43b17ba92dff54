#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QFile>
#include <QRawFont>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace report_engine {

// Prepared pages kept in a temporary file in a compact form, glyphs included, and read back on
// demand; what is read back equals what was written, field for field. Styles and fonts are few
// (one per memo, one per font and size), so they stay in memory and a page refers to them by
// number. The file is unlinked as soon as it is open: nothing is left behind, however the process
// ends. Not thread-safe: the prepared report that owns the store serializes access.
class TrptPageStore {
public:
    struct Location {
        qint64 Offset = -1;
        qint64 Length = 0;
    };

    TrptPageStore();
    ~TrptPageStore();
    TrptPageStore(const TrptPageStore&) = delete;
    TrptPageStore& operator=(const TrptPageStore&) = delete;

    // Appends the page to the file; false (with errorString()) when it cannot be written.
    bool write(const TrptPreparedPage& page, Location& where);
    // Reads a page written before; null (with errorString()) when the file fails.
    std::shared_ptr<TrptPreparedPage> read(const Location& where);

    QString errorString() const { return m_error; }
    // Bytes written so far.
    qint64 size() const { return m_end; }

private:
    bool open();
    int styleNumber(const std::shared_ptr<const TrptPreparedStyle>& style);
    int fontNumber(const QRawFont& font);
    const std::string& encode(const TrptPreparedPage& page);
    bool decode(const QByteArray& bytes, TrptPreparedPage& page) const;

    std::unique_ptr<QFile> m_file;
    qint64 m_end = 0;
    QString m_error;
    std::string m_buffer;  // reused between pages
    std::vector<std::shared_ptr<const TrptPreparedStyle>> m_styles;
    std::unordered_map<const TrptPreparedStyle*, int> m_styleNumbers;
    std::vector<QRawFont> m_fonts;
    std::size_t m_lastFont = 0;
    // Of the page being written: the first line holding each shared list of glyph runs.
    struct SharedRuns {
        qint32 Line;
        qsizetype Count;
    };
    std::unordered_map<const QGlyphRun*, SharedRuns> m_linesByGlyphs;
};

}  // namespace report_engine
