// Pages laid out on a build thread are painted on the interface thread, also after the build
// thread has ended (as the preview does): Qt keeps a font's FreeType state per thread.
#include "report_engine/layout/text_measurer.h"
#include "report_engine/render/page_renderer.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <thread>

namespace report_engine {
namespace {

// Does the whole layout on the calling thread: the measurer lives only within this call, while the
// returned page keeps the measured lines with their glyphs. Called from two threads, it gives
// pages that differ only in where they were laid out.
TrptPreparedPage MeasuredPage() {
    TrptTextMeasurer measurer;
    TrptPreparedPage page;
    page.Size = QSizeF(400, 160);
    struct Draft {
        const char16_t* Text;
        QRectF Box;
        bool Bold;
        int Rotation;
    };
    const Draft drafts[] = {
        {u"گزارش عملکرد کلیه بریکرها از ابتدا", QRectF(10, 10, 380, 30), true, 0},
        {u"نام پست :پست 63/20 شهریار", QRectF(10, 50, 380, 30), false, 0},
        {u"ردیف", QRectF(10, 90, 30, 60), true, 90},  // turned: drawn line by line
    };
    for (const Draft& draft : drafts) {
        auto style = std::make_shared<TrptPreparedStyle>();
        style->Object = QStringLiteral("Memo");
        style->Font.Height = 16;
        style->Font.Bold = draft.Bold;
        style->HAlign = TrptTextHAlign::Center;
        style->VAlign = TrptTextVAlign::Center;
        style->RightToLeft = true;
        style->Rotation = draft.Rotation;
        TrptPreparedItem item;
        item.Style = style;
        item.Box = draft.Box;
        item.Text = QString::fromStdU16String(draft.Text);
        // Text turned by 90 degrees runs along the box's height, so the two sides swap before
        // measuring: the 30 by 60 box is measured as 60 wide and 30 high.
        const double width = draft.Rotation == 0 ? draft.Box.width() : draft.Box.height();
        const double height = draft.Rotation == 0 ? draft.Box.height() : draft.Box.width();
        item.Lines = measurer.measure(*style, item.Text, width, height).Lines;
        page.Items.push_back(std::move(item));
    }
    return page;
}

QImage Painted(const TrptPreparedPage& page) {
    QImage image(400, 160, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill two paintings of one page could
    // differ in untouched pixels.
    image.fill(Qt::white);
    QPainter painter(&image);
    TrptPageRenderer renderer;
    renderer.paint(painter, page);
    return image;
}

TEST(PaintingThread, PagesLaidOutOnAnEndedThreadPaintAsPagesLaidOutHere) {
    const TrptPreparedPage here = MeasuredPage();
    TrptPreparedPage there;
    std::thread build([&there] { there = MeasuredPage(); });
    // The join makes it sound to read the page here, and it ends the thread, so any font state
    // kept for that thread is gone before painting starts.
    build.join();
    ASSERT_EQ(there.Items.size(), here.Items.size());
    // With no glyphs the comparison below would not test stored glyphs at all, so the test stops
    // here.
    ASSERT_FALSE(there.Items.front().Lines.front().Glyphs.isEmpty());

    const QImage expected = Painted(here);
    const QImage painted = Painted(there);
    EXPECT_EQ(painted, expected);
    // Something was drawn at all.
    QImage blank(expected.size(), expected.format());
    blank.fill(Qt::white);
    EXPECT_NE(expected, blank);
}

}  // namespace
}  // namespace report_engine
