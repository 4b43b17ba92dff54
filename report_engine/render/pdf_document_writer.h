#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QString>

#include <memory>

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

    void setCreator(const QString& creator);
    // 0 writes the content streams uncompressed (for reading them in tests); 1..9 zlib levels.
    void setCompressionLevel(int level);
    // Compresses and writes the pages on a thread of the writer's own, while the caller goes on
    // (set before begin()). The content streams are still made in addPage(), on the caller's
    // thread, since they read the fonts of the glyph runs; the file's bytes are the same either
    // way. A failure of the writing shows at a later addPage() or at finish().
    void setBackgroundWriting(bool on);

    bool begin(QIODevice& device);
    bool addPage(const TrptPreparedPage& page);
    bool finish();
    QString errorString() const;
    // True when finish() failed on a font that this writer cannot embed (one without TrueType
    // outlines); the pages are then for a painter's PDF writer to write.
    bool needsPainter() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace report_engine
