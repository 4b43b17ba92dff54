#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QImage>
#include <QString>

#include <functional>
#include <string>

namespace report_engine {

// Called after each page with its number (from 1) and the page count; false stops the writing.
using PageProgress = std::function<bool(int page, int pageCount)>;

// One page as a picture at the given resolution, white paper, antialiased.
QImage RenderPageImage(const PreparedPage& page, double dpi);

// The pages as one PDF: vector drawing, the fonts embedded, each page with its own paper size and
// orientation. Returns false with the reason in error when the file cannot be written or the
// writing was stopped (the unfinished file is then removed).
bool WritePdf(const PreparedReport& report, const QString& fileName, std::u16string& error,
              const PageProgress& progress = {});

// One PNG file per page in folder, named page-001.png, page-002.png, ... (created if missing).
bool WritePngPages(const PreparedReport& report, const QString& folder, double dpi,
                   std::u16string& error, const PageProgress& progress = {});

// The pages as text, one line per printed memo in page order, tab-separated: page number (from 1),
// band, object, top and left on the page in report units with two decimals, and the printed text
// with line breaks written as \n, tabs as \t and backslashes as \\. UTF-8, lines end with '\n'.
std::string PreparedText(const PreparedReport& report);
bool WriteText(const PreparedReport& report, const QString& fileName, std::u16string& error);

// The file name WritePngPages gives to page number (from 1).
QString PngPageFileName(int pageNumber);

}  // namespace report_engine
