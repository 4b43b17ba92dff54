#include "report_engine/render/report_writers.h"

#include "report_engine/render/page_renderer.h"
#include "report_engine/render/pdf_document_writer.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report_engine {

namespace {

constexpr double UnitsPerInch = TrptUnitsPerInch;

QPageLayout pageLayoutOf(const TrptPreparedPage& page) {
    // QPageSize wants the upright sheet; the orientation turns it.
    const double w = page.Size.width() * 72.0 / UnitsPerInch;
    const double h = page.Size.height() * 72.0 / UnitsPerInch;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Point, QString(),
                         QPageSize::FuzzyOrientationMatch);
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

QString cannotWrite(const QString& what, const QString& fileName, const QString& reason) {
    return QStringLiteral("Cannot write the %1 %2%3")
        .arg(what, fileName, reason.isEmpty() ? QStringLiteral(".") : ": " + reason);
}

void appendEscaped(QString& out, const QString& text) {
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            default:
                out += c;
                break;
        }
    }
}

void appendNumber(QString& out, double value) {
    // Two decimals, never "-0.00".
    const double rounded = std::round(value * 100) / 100;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
    out += QLatin1String(buffer);
}

// Through the painter: slower, but it takes any font that Qt can draw.
bool writePdfWithPainter(const TrptPreparedReport& report, const QString& fileName, QString& error,
                         const TrptPageProgress& progress) {
    const int count = report.pageCount();
    // Written beside the target and renamed over it at the end.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = cannotWrite(QStringLiteral("PDF file"), fileName, file.errorString());
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(static_cast<int>(UnitsPerInch));
        writer.setCreator(QStringLiteral("Substation report viewer"));
        writer.setPageLayout(pageLayoutOf(report.page(0)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            error = cannotWrite(QStringLiteral("PDF file"), fileName, QString());
            return false;
        }
        TrptPageRenderer renderer;
        for (int i = 0; i < count; ++i) {
            const TrptPreparedPage& page = report.page(i);
            if (i > 0) {
                writer.setPageLayout(pageLayoutOf(page));
                writer.newPage();
            }
            painter.save();
            painter.scale(writer.logicalDpiX() / UnitsPerInch, writer.logicalDpiY() / UnitsPerInch);
            renderer.paint(painter, page);
            painter.restore();
            if (progress && !progress(i + 1, count)) {
                painter.end();
                file.cancelWriting();
                error = QStringLiteral("The PDF writing was cancelled.");
                return false;
            }
        }
        painter.end();
    }
    if (!file.commit()) {
        error = cannotWrite(QStringLiteral("PDF file"), fileName, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

QImage renderPageImage(const TrptPreparedPage& page, double dpi) {
    const double scale = dpi / UnitsPerInch;
    QImage image(std::max(1, static_cast<int>(std::ceil(page.Size.width() * scale - 1e-6))),
                 std::max(1, static_cast<int>(std::ceil(page.Size.height() * scale - 1e-6))),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    TrptPageRenderer renderer;
    renderer.paint(painter, page);
    painter.end();
    return image;
}

bool writePdf(const TrptPreparedReport& report, const QString& fileName, QString& error,
              const TrptPageProgress& progress) {
    auto guard = report.lock();
    const int count = report.pageCount();
    if (count == 0) {
        error = QStringLiteral("The report has no pages to write.");
        return false;
    }
    // Written beside the target and renamed over it at the end.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = cannotWrite(QStringLiteral("PDF file"), fileName, file.errorString());
        return false;
    }
    TrptPdfDocumentWriter writer;
    writer.setCreator(QStringLiteral("Substation report viewer"));
    bool written = writer.begin(file);
    for (int i = 0; written && i < count; ++i) {
        written = writer.addPage(report.page(i));
        if (written && progress && !progress(i + 1, count)) {
            file.cancelWriting();
            error = QStringLiteral("The PDF writing was cancelled.");
            return false;
        }
    }
    written = written && writer.finish();
    if (!written) {
        file.cancelWriting();
        if (writer.needsPainter()) {
            // A font without TrueType outlines: the painter's writer embeds it its own way.
            return writePdfWithPainter(report, fileName, error, progress);
        }
        error = cannotWrite(QStringLiteral("PDF file"), fileName, writer.errorString());
        return false;
    }
    if (!file.commit()) {
        error = cannotWrite(QStringLiteral("PDF file"), fileName, file.errorString());
        return false;
    }
    return true;
}

QString pngPageFileName(int pageNumber) {
    return QStringLiteral("page-%1.png").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

bool writePngPages(const TrptPreparedReport& report, const QString& folder, double dpi,
                   QString& error, const TrptPageProgress& progress) {
    if (!(dpi >= 1 && dpi <= 2400)) {
        error = QStringLiteral("The resolution must be between 1 and 2400 dots per inch.");
        return false;
    }
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("Cannot create the folder %1.").arg(folder);
        return false;
    }
    auto guard = report.lock();
    const int count = report.pageCount();
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(pngPageFileName(i + 1));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            !renderPageImage(report.page(i), dpi).save(&file, "PNG") || !file.commit()) {
            error = cannotWrite(QStringLiteral("picture"), path, file.errorString());
            return false;
        }
        if (progress && !progress(i + 1, count)) {
            error = QStringLiteral("The picture writing was cancelled.");
            return false;
        }
    }
    return true;
}

QByteArray preparedText(const TrptPreparedReport& report) {
    auto guard = report.lock();
    QString out;
    for (int i = 0; i < report.pageCount(); ++i) {
        const QString page = QString::number(i + 1);
        for (const TrptPreparedItem& item : report.page(i).Items) {
            out += page;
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
    return out.toUtf8();
}

bool writeText(const TrptPreparedReport& report, const QString& fileName, QString& error) {
    const QByteArray text = preparedText(report);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = cannotWrite(QStringLiteral("text file"), fileName, file.errorString());
        return false;
    }
    return true;
}

}  // namespace report_engine
