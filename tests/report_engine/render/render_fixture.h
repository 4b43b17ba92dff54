#pragma once

// What the render tests share: A4 sizes, items measured as the layout measures them, and running
// the poppler tools on a written file.

#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/text_measurer.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace report_engine {

constexpr double A4Long = 297 * TrptUnitsPerMm;
constexpr double A4Short = 210 * TrptUnitsPerMm;

// An item of that style, text and box with its lines, glyphs and drawn text as the layout gives
// them.
inline TrptPreparedItem MeasuredItem(TrptTextMeasurer& measurer,
                                     std::shared_ptr<const TrptPreparedStyle> style,
                                     const QString& text, const QRectF& box) {
    TrptPreparedItem item;
    item.Style = std::move(style);
    item.Box = box;
    item.Text = text;
    TrptTextMeasurer::Result measured =
        measurer.measure(*item.Style, text, box.width(), box.height());
    item.Lines = std::move(measured.Lines);
    item.Drawn = std::move(measured.Drawn);
    return item;
}

// Runs the program and gives its standard output; a failure to run is a test failure.
inline QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace report_engine
