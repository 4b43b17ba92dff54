#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;

namespace report_engine {

// Writes prepared pages straight into a PDF, without a painter: each line of text as one text
// object whose glyphs stand where the layout placed them, frame lines merged as the page renderer
// merges them, one compressed content stream per page. The fonts are embedded once per file as
// TrueType CID fonts (glyph ids as codes), with the outlines, widths and text of the glyphs used,
// so that a reader copies and searches the texts as they were written, in logical order.
//
// Usage: begin(), addPage() for each page, finish(). The writer writes to the device as it goes;
// on failure errorString() says why and the device holds an unfinished file.
class TrptPdfDocumentWriter {
public:
    TrptPdfDocumentWriter();
    ~TrptPdfDocumentWriter();
    TrptPdfDocumentWriter(const TrptPdfDocumentWriter&) = delete;
    TrptPdfDocumentWriter& operator=(const TrptPdfDocumentWriter&) = delete;

    void setCreator(const QString& creator) { m_creator = creator; }
    // 0 writes the content streams uncompressed (for reading them in tests); 1..9 zlib levels.
    void setCompressionLevel(int level) { m_compression = level; }

    bool begin(QIODevice& device);
    bool addPage(const TrptPreparedPage& page);
    bool finish();
    QString errorString() const { return m_error; }
    // True when finish() failed on a font that this writer cannot embed (one without TrueType
    // outlines); the pages are then for a painter's PDF writer to write.
    bool needsPainter() const { return m_needsPainter; }

private:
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

    Font& fontOf(const QRawFont& raw);
    int newObject();
    void startObject(int object);
    void writeStream(int object, std::string_view dictionary, std::string_view data, bool compress);
    bool flush();
    bool fail(const QString& message);

    void writeItemText(std::string& out, const TrptPreparedItem& item,
                       std::vector<PageFont>& pageFonts);
    // Learns the text behind each glyph of the run not known yet, from the line's characters.
    void learnText(Font& font, const QRawFont& raw, const QGlyphRun& run,
                   const TrptPreparedItem& item, const TrptPreparedLine& line);
    void writeFont(Font& font);
    // Sets the fill or stroke colour (ARGB) unless it is set already.
    void setColor(std::string& out, std::uint32_t argb, bool stroke);

    QIODevice* m_device = nullptr;
    std::string m_buffer;           // written to the device in pieces
    std::string m_content;          // the page being written, kept for its capacity
    qint64 m_written = 0;           // bytes before m_buffer
    std::vector<qint64> m_offsets;  // per object number, -1 until written
    std::vector<int> m_pages;
    int m_pagesObject = 0;
    int m_compression = 1;
    QString m_creator;
    QString m_error;
    bool m_failed = false;
    bool m_needsPainter = false;
    std::vector<std::unique_ptr<Font>> m_fonts;
    TextState m_state;
    std::vector<std::pair<int, bool>> m_alphas;  // the page's opacities: alpha, stroking
    std::vector<std::pair<double, quint32>> m_placed;
};

}  // namespace report_engine
