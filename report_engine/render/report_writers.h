#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace report_engine {

// Called after each page with its number (from 1) and the page count; false stops the writing.
using TrptPageProgress = std::function<bool(int page, int pageCount)>;

// One page as a picture at the given resolution: white paper, antialiased.
QImage renderPageImage(const TrptPreparedPage& page, double dpi);

// The pages as one PDF: vector drawing, fonts embedded, each page with its own paper size and
// orientation. The file appears only when complete (an older one stays on failure); returns false
// with the reason in error when it cannot be written or the writing was stopped.
bool writePdf(const TrptPreparedReport& report, const QString& fileName, QString& error,
              const TrptPageProgress& progress = {});

// One PNG file per page in folder (created when missing), named by pngPageFileName.
bool writePngPages(const TrptPreparedReport& report, const QString& folder, double dpi,
                   QString& error, const TrptPageProgress& progress = {});
QString pngPageFileName(int pageNumber);  // page-001.png, page-002.png, ...

// The pages as text, one line per printed memo in page order, tab-separated: page number (from
// 1), band, object, top and left on the page in report units with two decimals, and the printed
// text with line breaks written as \n, tabs as \t and backslashes as \\. UTF-8; each line ends
// with a line feed.
QByteArray preparedText(const TrptPreparedReport& report);
bool writeText(const TrptPreparedReport& report, const QString& fileName, QString& error);

}  // namespace report_engine
