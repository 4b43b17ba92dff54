#include "report_engine/render/report_writers.h"

#include "report_engine/render/page_renderer.h"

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

constexpr double UnitsPerInch = 96.0;

QPageLayout LayoutOf(const PreparedPage& page) {
    // QPageSize wants the portrait size; the orientation turns it.
    const double w = page.Size.width() * 72.0 / UnitsPerInch;
    const double h = page.Size.height() * 72.0 / UnitsPerInch;
    const bool landscape = w > h;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Point, QString(),
                         QPageSize::FuzzyOrientationMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

}  // namespace

QImage RenderPageImage(const PreparedPage& page, double dpi) {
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
    PageRenderer renderer;
    renderer.Paint(painter, page);
    painter.end();
    return image;
}

bool WritePdf(const PreparedReport& report, const QString& fileName, std::u16string& error,
              const PageProgress& progress) {
    auto lock = report.Lock();
    const int count = report.PageCount();
    if (count == 0) {
        error = u"The report has no pages to write.";
        return false;
    }
    // Written beside the target and renamed over it at the end, so that a failed or cancelled
    // writing leaves no half file and an older file stays as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = u"Cannot write the PDF file " + fileName.toStdU16String() + u": " +
                file.errorString().toStdU16String();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(static_cast<int>(UnitsPerInch));
        writer.setCreator(QStringLiteral("Substation report viewer"));
        writer.setPageLayout(LayoutOf(report.Page(0)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            error = u"Cannot write the PDF file " + fileName.toStdU16String() + u".";
            return false;
        }
        PageRenderer renderer;
        for (int i = 0; i < count; ++i) {
            const PreparedPage& page = report.Page(i);
            if (i > 0) {
                writer.setPageLayout(LayoutOf(page));
                writer.newPage();
            }
            painter.save();
            // The writer's device may differ slightly from 96 per inch; map report units onto it.
            painter.scale(writer.logicalDpiX() / UnitsPerInch, writer.logicalDpiY() / UnitsPerInch);
            renderer.Paint(painter, page);
            painter.restore();
            if (progress && !progress(i + 1, count)) {
                painter.end();
                file.cancelWriting();
                error = u"The PDF writing was cancelled.";
                return false;
            }
        }
        painter.end();
    }
    if (!file.commit()) {
        error = u"Cannot write the PDF file " + fileName.toStdU16String() + u": " +
                file.errorString().toStdU16String();
        return false;
    }
    return true;
}

namespace {

void AppendEscaped(std::string& out, std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'\n':
                escaped += u"\\n";
                break;
            case u'\t':
                escaped += u"\\t";
                break;
            case u'\\':
                escaped += u"\\\\";
                break;
            default:
                escaped += c;
                break;
        }
    }
    out += QString::fromStdU16String(escaped).toStdString();
}

void AppendNumber(std::string& out, double value) {
    char buffer[32];
    // Two decimals, never "-0.00".
    const double rounded = std::round(value * 100) / 100;
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
    out += buffer;
}

}  // namespace

std::string PreparedText(const PreparedReport& report) {
    auto lock = report.Lock();
    std::string out;
    for (int i = 0; i < report.PageCount(); ++i) {
        const std::string page = std::to_string(i + 1);
        for (const PreparedItem& item : report.Page(i).Items) {
            out += page;
            out += '\t';
            AppendEscaped(out, item.Band());
            out += '\t';
            AppendEscaped(out, item.Object());
            out += '\t';
            AppendNumber(out, item.Box.top());
            out += '\t';
            AppendNumber(out, item.Box.left());
            out += '\t';
            AppendEscaped(out, item.Text);
            out += '\n';
        }
    }
    return out;
}

bool WriteText(const PreparedReport& report, const QString& fileName, std::u16string& error) {
    const std::string text = PreparedText(report);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        error = u"Cannot write the text file " + fileName.toStdU16String() + u": " +
                file.errorString().toStdU16String();
        return false;
    }
    return true;
}

QString PngPageFileName(int pageNumber) {
    return QStringLiteral("page-%1.png").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

bool WritePngPages(const PreparedReport& report, const QString& folder, double dpi,
                   std::u16string& error, const PageProgress& progress) {
    if (!(dpi >= 1 && dpi <= 2400)) {
        error = u"The resolution must be between 1 and 2400 dots per inch.";
        return false;
    }
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        error = u"Cannot create the folder " + folder.toStdU16String() + u".";
        return false;
    }
    auto lock = report.Lock();
    const int count = report.PageCount();
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(PngPageFileName(i + 1));
        if (!RenderPageImage(report.Page(i), dpi).save(path, "PNG")) {
            error = u"Cannot write the picture " + path.toStdU16String() + u".";
            return false;
        }
        if (progress && !progress(i + 1, count)) {
            error = u"The picture writing was cancelled.";
            return false;
        }
    }
    return true;
}

}  // namespace report_engine
