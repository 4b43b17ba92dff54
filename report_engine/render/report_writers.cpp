/*
 * Writes a prepared report as a PDF, as one PNG per page or as tab-separated text. The writers
 * take pages from the report one at a time and send the result through a TrptOutputDevice, which
 * commit() completes and cancelWriting() drops. A PDF goes first through TrptPdfDocumentWriter; if
 * that ends by asking for the painter, the same device is restarted and all the pages are read
 * again for QPdfWriter. The two output classes need begin(), then addPage() per page, then
 * finish(); cancel() or destruction before that drops the file. Failures come back as false with a
 * message that names the target.
 */
#include "report_engine/render/report_writers.h"

#include "report_engine/render/output_device.h"
#include "report_engine/render/page_renderer.h"
#include "report_engine/render/pdf_document_writer.h"
#include "runtime/output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace report_engine {

namespace {

constexpr double UnitsPerInch = TrptUnitsPerInch;

// Converts the page size to points, 72 to the inch. A page 11 inches wide and 8.5 high gives w =
// 792 and h = 612, so the sheet is 612 by 792 and the layout is landscape; a square page counts as
// portrait.
QPageLayout pageLayoutOf(const TrptPreparedPage& page) {
    // QPageSize wants the upright sheet; the orientation turns it.
    const double w = page.Size.width() * 72.0 / UnitsPerInch;
    const double h = page.Size.height() * 72.0 / UnitsPerInch;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Point, QString(),
                         QPageSize::FuzzyOrientationMatch);
    // With zero margins the painter's origin is the corner of the sheet, which is where page
    // coordinates start.
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// The reason comes from the output file and names the path it failed on.
QString notWritten(const QString& what, const QString& fileName, const QString& reason) {
    return QStringLiteral("The %1 %2 was not written: %3").arg(what, fileName, reason);
}

// The page, or null with the reason when the report can no longer give it (its page cache failed,
// or it was let go): the writer fails with that reason instead of the process.
std::shared_ptr<const TrptPreparedPage> readPage(const TrptPreparedReport& report, int index,
                                                 QString& reason) {
    try {
        return report.pageAt(index);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
        return nullptr;
    }
}

// Works on UTF-16 units: both halves of a surrogate pair reach the default branch and are copied
// unchanged.
void appendEscaped(QString& out, const QString& text) {
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            // The backslash is doubled so that the escapes stay unambiguous: a backslash and an n
            // in the text come out as \\n, while a real line break comes out as \n.
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            default:
                // Other controls (C0, DEL, C1) as \xHH: printed raw, they would drive the terminal
                // that shows the file.
                if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) {
                    // Two hex digits, zero-filled: U+0007 becomes \x07 and U+001B becomes \x1b.
                    out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
                break;
        }
    }
}

void appendNumber(QString& out, double value) {
    // Two decimals, never "-0.00".
    const double rounded = std::round(value * 100) / 100;
    char buffer[40];
    // A value of -0.004 rounds to negative zero, which equals 0 and is therefore replaced by plain
    // 0.0 before printing.
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
    out += QLatin1String(buffer);
}

// Through the painter: slower, but it takes any font that Qt can draw.
bool writePdfWithPainter(const TrptPreparedReport& report, TrptOutputDevice& file, QString& error,
                         const TrptPageProgress& progress) {
    const int count = report.pageCount();
    // Every page is read again here: one the report can no longer give (its page cache failed,
    // or it was let go) fails the file rather than the process.
    std::shared_ptr<const TrptPreparedPage> held;
    // Assigning to held lets go of the page before it, so this function holds one page at a time.
    // On failure the error is already set, and the caller has only to cancel the file.
    const auto read = [&](int index) {
        QString reason;
        held = readPage(report, index, reason);
        if (!held) {
            error = notWritten(QStringLiteral("PDF file"), file.fileName(), reason);
        }
        return held != nullptr;
    };
    // The first page is read before the writer is set up because its layout must be in place when
    // painter.begin() starts the first sheet.
    if (!read(0)) {
        file.cancelWriting();
        return false;
    }
    {
        // The inner scope destroys the painter and the writer before commit(), as the end of the
        // PDF is written to the device when painting ends.
        QPdfWriter writer(&file);
        writer.setResolution(static_cast<int>(UnitsPerInch));
        writer.setCreator(QStringLiteral("Substation report viewer"));
        writer.setPageLayout(pageLayoutOf(*held));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            error = notWritten(QStringLiteral("PDF file"), file.fileName(),
                               QStringLiteral("the PDF painter could not start"));
            return false;
        }
        TrptPageRenderer renderer;
        for (int i = 0; i < count; ++i) {
            // Page 0 is already in held from the read above.
            if (i > 0 && !read(i)) {
                painter.end();
                file.cancelWriting();
                return false;
            }
            const TrptPreparedPage& page = *held;
            if (i > 0) {
                // The layout must come before newPage(): it applies to the sheet that newPage()
                // starts, not to the one already begun.
                writer.setPageLayout(pageLayoutOf(page));
                writer.newPage();
            }
            painter.save();
            // Maps page units to device units and makes up for any fraction that the cast to a
            // whole resolution dropped. The save() and restore() around it keep the scale from
            // building up from page to page.
            painter.scale(writer.logicalDpiX() / UnitsPerInch, writer.logicalDpiY() / UnitsPerInch);
            renderer.paint(painter, page);
            painter.restore();
            if (progress && !progress(i + 1, count)) {
                // Painting ends first, while the device can still take what the writer has left to
                // send; then the whole output is dropped.
                painter.end();
                file.cancelWriting();
                error = QStringLiteral("The PDF writing was cancelled.");
                return false;
            }
        }
        painter.end();
    }
    if (!file.commit()) {
        error = notWritten(QStringLiteral("PDF file"), file.fileName(), file.errorString());
        return false;
    }
    return true;
}

}  // namespace

QSize pageImageSize(const TrptPreparedPage& page, double dpi) {
    const double scale = dpi / UnitsPerInch;
    const double width = page.Size.width() * scale;
    const double height = page.Size.height() * scale;
    // Checked in floating point: a cast of a size past int's range is undefined and came out 1.
    if (!(scale > 0 && width > 0 && height > 0 && width <= MaxPageImagePixels &&
          height <= MaxPageImagePixels)) {
        // The test is written as a negated "all in range", so a NaN from the resolution or the
        // page size also ends here, since every comparison with it is false.
        return {};
    }
    // Rounds up so that a part of a pixel at the edge is kept, less a hair for floating-point
    // noise: 800.3 gives 801, but 800.0000001 gives 800. A very thin page still gets one pixel.
    const double w = std::max(1.0, std::ceil(width - 1e-6));
    const double h = std::max(1.0, std::ceil(height - 1e-6));
    // Each side alone may be as large as the limit, so the product can reach 2^60; it is formed in
    // double because int could not hold it.
    if (w * h > MaxPageImagePixels) {
        return {};
    }
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

QImage renderPageImage(const TrptPreparedPage& page, double dpi) {
    const double scale = dpi / UnitsPerInch;
    const QSize size = pageImageSize(page, dpi);
    if (size.isEmpty()) {
        return {};
    }
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};  // no memory for it
    }
    // A new QImage has undefined contents, so the paper must be filled before anything is drawn.
    image.fill(Qt::white);
    // An inch is 0.0254 metres: 96 dpi gives 3779.53, stored as 3780. The picture carries this so
    // that programs can show it at the page's real size.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // From here on the renderer draws in page units, and the painter turns them into pixels.
    painter.scale(scale, scale);
    TrptPageRenderer renderer;
    renderer.paint(painter, page);
    // Ended by hand so that no painter is still active on the image when it is returned.
    painter.end();
    return image;
}

TrptPdfOutput::TrptPdfOutput(const QString& fileName) : m_fileName(fileName) {}

// After finish() both pointers are null, whatever its result, so this drops only an output that
// was never finished.
TrptPdfOutput::~TrptPdfOutput() {
    cancel();
}

bool TrptPdfOutput::begin() {
    m_error.clear();
    m_file = std::make_unique<TrptOutputDevice>(m_fileName);
    if (!m_file->open(QIODevice::WriteOnly)) {
        // The reason is read from the device before the reset below destroys it.
        failed(m_file->errorString());
        m_file.reset();
        return false;
    }
    m_writer = std::make_unique<TrptPdfDocumentWriter>();
    m_writer->setCreator(QStringLiteral("Substation report viewer"));
    // Passed on before the writer begins; a later change of m_background does not reach this
    // writer.
    m_writer->setBackgroundWriting(m_background);
    if (!m_writer->begin(*m_file)) {
        return failed(m_writer->errorString(), true);
    }
    return true;
}

bool TrptPdfOutput::addPage(const TrptPreparedPage& page) {
    // Without a writer the && stops before the call, and added() then reports "not begun" instead
    // of a page failure.
    return added(m_writer && m_writer->addPage(page));
}

bool TrptPdfOutput::addPage(std::shared_ptr<const TrptPreparedPage> page) {
    return added(m_writer && m_writer->addPage(std::move(page)));
}

bool TrptPdfOutput::added(bool ok) {
    if (!m_writer) {
        return failed(QStringLiteral("not begun"));
    }
    if (!ok) {
        // writingError() reads the writer and the file, so it has to run before failed() cancels
        // and destroys both. After this, further addPage() calls report "not begun".
        return failed(writingError(), true);
    }
    ++m_pages;
    return true;
}

// Needs both m_writer and m_file, so it may be called only between a successful begin() and the
// point where either is reset.
QString TrptPdfOutput::writingError() const {
    return m_writer->errorString().isEmpty() ? m_file->errorString() : m_writer->errorString();
}

// Returns false in every case, so callers can set the error and leave in one statement. The
// message is built before cancel(), which does not touch m_error.
bool TrptPdfOutput::failed(const QString& reason, bool drop) {
    m_error = notWritten(QStringLiteral("PDF file"), m_fileName, reason);
    if (drop) {
        cancel();
    }
    return false;
}

// Ends in one of three ways: the direct writer succeeds and the file is committed, the painter
// writes the report anew, or the output is dropped with an error. The progress callback is used
// only by the painter.
bool TrptPdfOutput::finish(const TrptPreparedReport& report, const TrptPageProgress& progress) {
    if (!m_writer) {
        return failed(QStringLiteral("not begun"));
    }
    if (!m_writer->finish()) {
        if (m_writer->needsPainter()) {
            // A font without TrueType outlines: the painter's writer embeds it its own way. The
            // device held back what was written so far, so nothing of it reaches a pipe.
            m_writer.reset();
            // Moving the device into a local leaves m_file null on every return below, so the
            // object counts as not begun whether or not the second writing works.
            std::unique_ptr<TrptOutputDevice> file = std::move(m_file);
            if (!file->restart()) {
                return failed(file->errorString());
            }
            return writePdfWithPainter(report, *file, m_error, progress);
        }
        return failed(writingError(), true);
    }
    // The writer was begun on *m_file, so it goes first, before the device is committed and
    // destroyed.
    m_writer.reset();
    const bool committed = m_file->commit();
    if (!committed) {
        failed(m_file->errorString());
    }
    m_file.reset();
    return committed;
}

// Gives false once the writer is gone, so it has to be asked before finish().
bool TrptPdfOutput::needsPainter() const {
    return m_writer && m_writer->hasFontWithoutOutlines();
}

// The writer is destroyed before the device it writes to. A second call finds both pointers null
// and does nothing.
void TrptPdfOutput::cancel() {
    m_writer.reset();
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
}

bool writePdf(const TrptPreparedReport& report, const QString& fileName, QString& error,
              const TrptPageProgress& progress) {
    const int count = report.pageCount();
    // Checked before any output is created, so an existing file is not touched.
    if (count == 0) {
        error = QStringLiteral("The report has no pages to write.");
        return false;
    }
    TrptPdfOutput output(fileName);
    if (!output.begin()) {
        error = output.errorString();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        QString reason;
        const auto page = readPage(report, i, reason);
        if (!page) {
            // cancel() sets no message of its own, so the error is made here rather than taken
            // from output.
            output.cancel();
            error = notWritten(QStringLiteral("PDF file"), fileName, reason);
            return false;
        }
        // No cancel() is needed on this path: added() has already dropped the output.
        if (!output.addPage(*page)) {
            error = output.errorString();
            return false;
        }
        if (progress && !progress(i + 1, count)) {
            output.cancel();
            error = QStringLiteral("The PDF writing was cancelled.");
            return false;
        }
    }
    // If the painter has to take over, progress starts again from 1: a three-page report then
    // calls it with 1, 2, 3 and again 1, 2, 3.
    if (!output.finish(report, progress)) {
        error = output.errorString();
        return false;
    }
    return true;
}

// Three digits are the least, not the most: 7 gives page-007.png and 1234 gives page-1234.png.
QString pngPageFileName(int pageNumber) {
    return QStringLiteral("page-%1.png").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

namespace {

// "page-NNN.png" as pngPageFileName writes it, or 0.
int pngPageNumberOf(const QString& name) {
    // At most nine digits, so the number fits an int: 999999999 is below 2147483647.
    static const QRegularExpression pattern(QStringLiteral("^page-(\\d{3,9})\\.png$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return 0;
    }
    const int number = match.captured(1).toInt();
    // Writing the number back rejects other spellings: page-0007.png reads as 7, but 7 is written
    // page-007.png, so the result is 0 and the caller leaves that file alone.
    return pngPageFileName(number) == name ? number : 0;
}

// Pages are written in order from 1, so the count alone is enough to name them.
QString pagesWritten(int written) {
    if (written == 0) {
        return QStringLiteral("no page was written");
    }
    return written == 1 ? QStringLiteral("page 1 was written")
                        : QStringLiteral("pages 1 to %1 were written").arg(written);
}

}  // namespace

bool writePngPages(const TrptPreparedReport& report, const QString& folder, double dpi,
                   QString& error, const TrptPageProgress& progress) {
    // Negated so that a NaN resolution is refused too.
    if (!(dpi >= 1 && dpi <= 2400)) {
        error = QStringLiteral("The resolution must be between 1 and 2400 dots per inch.");
        return false;
    }
    const QDir dir(folder);
    std::error_code failure;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    // create_directories() also returns false when the folder is already there, so only false
    // together with an error code is a failure.
    if (!std::filesystem::create_directories(path, failure) && failure) {
        error = QStringLiteral("Cannot create the folder %1: %2")
                    .arg(folder, QString::fromStdString(runtime::systemErrorText(failure.value())));
        return false;
    }
    if (!dir.exists()) {
        error = QStringLiteral("Cannot create the folder %1: it is not a folder").arg(folder);
        return false;
    }
    // Held until the function returns, so the count, the page reads and the clean-up share one
    // lock; the progress callback runs under it too.
    auto guard = report.lock();
    const int count = report.pageCount();
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(pngPageFileName(i + 1));
        QString lost;
        const auto page = readPage(report, i, lost);
        if (!page) {
            // At index i the pages 1 to i are complete: a failure at i = 3, the fourth page,
            // reports "pages 1 to 3 were written".
            error = notWritten(QStringLiteral("picture"), path, lost) +
                    QStringLiteral(" (%1)").arg(pagesWritten(i));
            return false;
        }
        const QImage image = renderPageImage(*page, dpi);
        if (image.isNull()) {
            error = QStringLiteral(
                        "Page %1 cannot be drawn at %2 dots per inch: its picture would "
                        "have more than %3 pixels or no area; %4.")
                        .arg(i + 1)
                        .arg(dpi)
                        .arg(MaxPageImagePixels, 0, 'f', 0)
                        .arg(pagesWritten(i));
            return false;
        }
        // Each page has its own device and is committed by itself, so a later failure leaves the
        // earlier pictures in place.
        TrptOutputDevice file(path);
        QString reason;
        // Open, encode and commit run in turn, each only if the one before worked, and an empty
        // reason means that all three did.
        if (!file.open(QIODevice::WriteOnly)) {
            reason = file.errorString();
        } else if (QImageWriter encoder(&file, "png"); !encoder.write(image)) {
            // The device's own failure when it has one, else the encoder's.
            reason = file.writeFailed() ? file.errorString() : encoder.errorString();
        } else if (!file.commit()) {
            reason = file.errorString();
        }
        if (!reason.isEmpty()) {
            file.cancelWriting();
            error = notWritten(QStringLiteral("picture"), path, reason) +
                    QStringLiteral(" (%1)").arg(pagesWritten(i));
            return false;
        }
        // This page is already committed, hence i + 1: stopping after the second page reports
        // "pages 1 to 2 were written". Stopping here also leaves older pictures in the folder.
        if (progress && !progress(i + 1, count)) {
            error =
                QStringLiteral("The picture writing was cancelled; %1.").arg(pagesWritten(i + 1));
            return false;
        }
    }
    // Pages of an earlier, longer report would read as this report's.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("page-*.png")},
                                                    QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // Reached only when all pages are written. With count 3, page-003.png stays and
        // page-004.png goes; with no pages, every picture named this way goes.
        if (pngPageNumberOf(entry.fileName()) > count && !entry.isDir()) {
            QFile stale(entry.filePath());
            if (!stale.remove()) {
                error = QStringLiteral(
                            "All %1 pages were written, but the older picture %2 could "
                            "not be removed: %3")
                            .arg(count)
                            .arg(entry.filePath(), stale.errorString());
                return false;
            }
        }
    }
    return true;
}

namespace {

// Band, object and text are escaped, so a tab or line break inside them cannot add a column or a
// line. A page without items adds no line, and its number is then missing from the output.
void appendPageText(QString& out, const TrptPreparedPage& page, int pageNumber) {
    const QString number = QString::number(pageNumber);
    for (const TrptPreparedItem& item : page.Items) {
        out += number;
        out += u'\t';
        appendEscaped(out, item.band());
        out += u'\t';
        appendEscaped(out, item.object());
        out += u'\t';
        appendNumber(out, item.Box.top());
        out += u'\t';
        appendNumber(out, item.Box.left());
        out += u'\t';
        appendEscaped(out, item.Text);
        out += u'\n';
    }
}

}  // namespace

QByteArray preparedText(const TrptPreparedReport& report) {
    QString out;
    for (int i = 0; i < report.pageCount(); ++i) {
        // Calls pageAt() without readPage(), so an exception for a lost page reaches the caller.
        // The temporary page pointer lives until the end of this statement, which keeps the
        // reference valid during the call.
        appendPageText(out, *report.pageAt(i), i + 1);
    }
    return out.toUtf8();
}

TrptTextOutput::TrptTextOutput(const QString& fileName) : m_fileName(fileName) {}

TrptTextOutput::~TrptTextOutput() {
    cancel();
}

bool TrptTextOutput::begin() {
    m_error.clear();
    m_file = std::make_unique<TrptOutputDevice>(m_fileName);
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_error = notWritten(QStringLiteral("text file"), m_fileName, m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool TrptTextOutput::addPage(const TrptPreparedPage& page, int pageNumber) {
    if (!m_file) {
        m_error = notWritten(QStringLiteral("text file"), m_fileName, QStringLiteral("not begun"));
        return false;
    }
    QString out;
    appendPageText(out, page, pageNumber);
    // Converted page by page, this gives the same bytes as preparedText(), since each page's text
    // is whole lines.
    const QByteArray bytes = out.toUtf8();
    // Compared with the byte count, not the character count; a short write is a failure as well.
    if (m_file->write(bytes) != bytes.size()) {
        m_error = notWritten(QStringLiteral("text file"), m_fileName, m_file->errorString());
        cancel();
        return false;
    }
    return true;
}

bool TrptTextOutput::finish() {
    if (!m_file) {
        m_error = notWritten(QStringLiteral("text file"), m_fileName, QStringLiteral("not begun"));
        return false;
    }
    // The device is let go whether or not the commit works, so a second finish() reports "not
    // begun".
    const bool committed = m_file->commit();
    if (!committed) {
        m_error = notWritten(QStringLiteral("text file"), m_fileName, m_file->errorString());
    }
    m_file.reset();
    return committed;
}

// Leaves m_error alone, so a message set just before it survives.
void TrptTextOutput::cancel() {
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
}

bool writeText(const TrptPreparedReport& report, const QString& fileName, QString& error) {
    TrptTextOutput output(fileName);
    bool ok = output.begin();
    // A failed begin() or addPage() ends the loop through ok, and the error is taken from output
    // below. A report without pages passes straight to finish() and is no error here, unlike in
    // writePdf().
    for (int i = 0; ok && i < report.pageCount(); ++i) {
        QString reason;
        const auto page = readPage(report, i, reason);
        if (!page) {
            output.cancel();
            error = notWritten(QStringLiteral("text file"), fileName, reason);
            return false;
        }
        ok = output.addPage(*page, i + 1);
    }
    if (!ok || !output.finish()) {
        error = output.errorString();
        return false;
    }
    return true;
}

}  // namespace report_engine
