#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace report_engine {

class TrptOutputDevice;
class TrptPdfDocumentWriter;

// Called after each page with its number (from 1) and the page count; false stops the writing.
using TrptPageProgress = std::function<bool(int page, int pageCount)>;

// The most pixels a page picture may have: 2^30, 4 GiB in 32-bit colour (an A4 page at 2400 dots
// per inch is about half of it).
constexpr double MaxPageImagePixels = 1073741824.0;

// The size in pixels of a page's picture at the given resolution; an empty size when the page has
// no area or its picture would have more than MaxPageImagePixels pixels.
QSize pageImageSize(const TrptPreparedPage& page, double dpi);

// One page as a picture at the given resolution: white paper, antialiased. A null image when
// pageImageSize is empty or there is no memory for the picture.
QImage renderPageImage(const TrptPreparedPage& page, double dpi);

// A PDF written while the report is built: addPage() as each page is finished, so page 1 reaches
// the file early and no page need stay in memory for it; finish() writes the fonts and the
// cross-reference. The target is replaced only by finish() (an older file stays on failure or
// cancel()); a device or FIFO gets the bytes at finish(). When a font needs the painter's writer,
// finish() writes every page of report again that way. A failure returns false, and
// errorString() says why.
class TrptPdfOutput {
public:
    explicit TrptPdfOutput(const QString& fileName);
    ~TrptPdfOutput();
    TrptPdfOutput(const TrptPdfOutput&) = delete;
    TrptPdfOutput& operator=(const TrptPdfOutput&) = delete;

    // Pages compressed and written on a thread of the output's own (set before begin()); the
    // file is the same byte for byte. See TrptPdfDocumentWriter::setBackgroundWriting.
    void setBackgroundWriting(bool on) { m_background = on; }

    bool begin();
    bool addPage(const TrptPreparedPage& page);
    // A page as TrptPreparedReport::pageAt() gives it: with background writing, the writer's
    // thread makes its content stream too (see TrptPdfDocumentWriter::addPage).
    bool addPage(std::shared_ptr<const TrptPreparedPage> page);
    bool finish(const TrptPreparedReport& report, const TrptPageProgress& progress = {});
    void cancel();
    int pagesAdded() const { return m_pages; }
    // True once a page added has a font that only the painter's writer embeds: finish() will then
    // read every page of the report again, so the caller must keep them.
    bool needsPainter() const;
    QString errorString() const { return m_error; }

private:
    // What an addPage() gave: counts the page, or sets the error and drops the output.
    bool added(bool ok);
    // The writer's reason for a failure, or the file's when the writer has none.
    QString writingError() const;
    // Sets the error ("the PDF file ... was not written: reason"); drop also cancels the output.
    bool failed(const QString& reason, bool drop = false);

    QString m_fileName;
    QString m_error;
    std::unique_ptr<TrptOutputDevice> m_file;
    std::unique_ptr<TrptPdfDocumentWriter> m_writer;
    int m_pages = 0;
    bool m_background = false;
};

// The text output (see preparedText) written while the report is built, page by page; the target
// is replaced only by finish(). A failure returns false, and errorString() says why.
class TrptTextOutput {
public:
    explicit TrptTextOutput(const QString& fileName);
    ~TrptTextOutput();
    TrptTextOutput(const TrptTextOutput&) = delete;
    TrptTextOutput& operator=(const TrptTextOutput&) = delete;

    bool begin();
    // pageNumber counts from 1.
    bool addPage(const TrptPreparedPage& page, int pageNumber);
    bool finish();
    void cancel();
    QString errorString() const { return m_error; }

private:
    QString m_fileName;
    QString m_error;
    std::unique_ptr<TrptOutputDevice> m_file;
};

// The pages as one PDF: vector drawing, fonts embedded, each page with its own paper size and
// orientation. The file appears only when complete (an older one stays on failure); returns false
// with the reason in error when it cannot be written or the writing was stopped.
bool writePdf(const TrptPreparedReport& report, const QString& fileName, QString& error,
              const TrptPageProgress& progress = {});

// One PNG file per page in folder (created when missing), named by pngPageFileName. When every
// page is written, the pictures of that name that a longer report left (page numbers past this
// report's last) are removed, so the folder holds this report's pages and no others. On failure
// the error says which pages were written.
bool writePngPages(const TrptPreparedReport& report, const QString& folder, double dpi,
                   QString& error, const TrptPageProgress& progress = {});
QString pngPageFileName(int pageNumber);  // page-001.png, page-002.png, ...

// The pages as text, one line per printed memo in page order, tab-separated: page number (from
// 1), band, object, top and left on the page in report units with two decimals, and the printed
// text with line breaks written as \n, carriage returns as \r, tabs as \t, backslashes as \\ and
// every other control character (U+0000 to U+001F, U+007F to U+009F) as \xHH, so that the file
// shows the same in any terminal. UTF-8; each line ends with a line feed.
QByteArray preparedText(const TrptPreparedReport& report);
bool writeText(const TrptPreparedReport& report, const QString& fileName, QString& error);

}  // namespace report_engine
