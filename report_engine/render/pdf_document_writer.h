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
    // Makes the content streams, compresses and writes the pages on a thread of the writer's own,
    // while the caller goes on (set before begin()); the file's bytes are the same either way. A
    // failure of the writing shows at a later addPage() or at finish(). The fonts of the glyph
    // runs belong to the caller's thread: addPage() looks at them there first, and the writer
    // only reads their fixed facts afterwards (pages with underlined or struck-out text are made
    // on the caller's thread).
    void setBackgroundWriting(bool on);

    bool begin(QIODevice& device);
    bool addPage(const TrptPreparedPage& page);
    // The same, for a page that stays as it is while the writer holds it: with background writing
    // its content stream is made by the writer. The writer hands its reference back to this
    // thread (at a later addPage(), finish() or destruction) rather than drop it on its own.
    bool addPage(std::shared_ptr<const TrptPreparedPage> page);
    bool finish();
    QString errorString() const;
    // True when finish() failed on a font that this writer cannot embed (one without TrueType
    // outlines); the pages are then for a painter's PDF writer to write.
    bool needsPainter() const;
    // True as soon as a page added uses a font without TrueType outlines, which finish() will
    // then refuse (see needsPainter()): a caller learns it while it still has the pages.
    bool hasFontWithoutOutlines() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace report_engine
