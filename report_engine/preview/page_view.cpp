/*
 * Shows the pages of a prepared report as one scrolling column, with a fixed zoom or one fitted to
 * the view. Page sizes are kept in report units; relayout() turns them into page tops, content
 * size and scroll bar ranges at the current scale(), and positions, painting and currentPage() are
 * worked out from those. After a change of sizes or zoom, relayout() therefore has to run before a
 * position is read. Painting draws pages from a cache of pictures made for one scale and renders a
 * page directly when its picture does not fit there. Changes of the current page or the page count
 * reach the owner through notifyCurrent().
 */
#include "report_engine/preview/page_view.h"

#include "report_engine/template/report_units.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <exception>

namespace report_engine {

namespace {

constexpr double UnitsPerInch = 96.0;
constexpr double ShadowOffset = 4;
constexpr double MinZoom = 0.05;
constexpr double MaxZoom = 20.0;

}  // namespace

TrptPageView::TrptPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Window);
    // Pictures of a few dozen pages at most; a landscape A4 page at 100 % is about 1.5 MB.
    m_pictures.setMaxCost(256 * 1024);  // KiB
}

// Later painting reads pages through this pointer, so the report must stay alive until another one
// is set. Null is allowed and gives an empty view.
void TrptPageView::setReport(const TrptPreparedReport* report, int count) {
    m_report = report;
    reset(count);
}

void TrptPageView::reset(int count) {
    m_sizes.clear();
    // Pictures are stored by page index, so those of the old content would otherwise be shown for
    // the new pages.
    m_pictures.clear();
    clearHighlight();
    readSizes(count);
    relayout();
    applyFit();
    viewport()->update();
    notifyCurrent();
}

// Keeps the sizes already read, the pictures and the highlight. The zoom is fitted again only
// while there is at most one page, so pages added later lengthen the column without changing the
// scale.
void TrptPageView::setPageCount(int count) {
    if (count == pageCount()) {
        return;
    }
    readSizes(count);
    relayout();
    if (m_mode != ZoomMode::Fixed && m_sizes.size() <= 1) {
        applyFit();
    }
    viewport()->update();
    notifyCurrent();
}

void TrptPageView::readSizes(int count) {
    if (m_report == nullptr) {
        count = 0;
    }
    count = std::max(0, count);
    if (count < pageCount()) {
        m_sizes.resize(static_cast<std::size_t>(count));
    }
    // Reads only pages not yet known. An entry is added even when reading fails, because the
    // position in m_sizes is the page index.
    for (int i = pageCount(); i < count; ++i) {
        // A page lost from the page cache shows as blank paper, of the size of the page before.
        QSizeF size =
            m_sizes.empty() ? QSizeF(210 * TrptUnitsPerMm, 297 * TrptUnitsPerMm) : m_sizes.back();
        try {
            size = m_report->pageAt(i)->Size;
        } catch (const std::exception&) {
            // Keeps the size before; painting shows the page blank.
        }
        m_sizes.push_back(size);
    }
}

// View pixels per report unit: at zoom 1 this is 1 on a 96 dpi screen and 1.5 at 144 dpi.
double TrptPageView::scale() const {
    return m_zoom * logicalDpiX() / UnitsPerInch;
}

void TrptPageView::relayout() {
    const double s = scale();
    // The tops are filled in before the bars change, because setRange() can move the position and
    // so call scrollContentsBy(), which reads them through currentPage().
    m_tops.resize(m_sizes.size());
    double y = PageGap;
    double width = 0;
    for (std::size_t i = 0; i < m_sizes.size(); ++i) {
        m_tops[i] = y;
        y += m_sizes[i].height() * s + PageGap;
        width = std::max(width, m_sizes[i].width() * s);
    }
    m_contentWidth = width + 2 * PageGap;
    m_contentHeight = m_sizes.empty() ? 0 : y;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(m_contentWidth)) - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(m_contentHeight)) - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
}

// The rectangle is in content coordinates, before scrolling. Pages are centred in the wider of
// content and viewport: a page 800 wide in a viewport of 1000 starts at 100 if the content is no
// wider than the viewport.
QRectF TrptPageView::pageRect(int index) const {
    if (index < 0 || index >= pageCount()) {
        return {};
    }
    const double s = scale();
    const QSizeF size = m_sizes[static_cast<std::size_t>(index)] * s;
    const double left = (std::max(m_contentWidth, double(viewport()->width())) - size.width()) / 2;
    return QRectF(QPointF(left, m_tops[static_cast<std::size_t>(index)]), size);
}

// The content point shown at the viewport's top left corner. With a bar maximum of 300 and value
// 0, x is 300 right to left and 0 otherwise.
QPointF TrptPageView::contentOffset() const {
    // Right to left, the horizontal bar starts at the right-hand end of the content.
    const int h = horizontalScrollBar()->value();
    const double x = isRightToLeft() ? horizontalScrollBar()->maximum() - h : h;
    return QPointF(x, verticalScrollBar()->value());
}

// Page width fits the widest page of the report; the other fit takes the smaller ratio for the
// current page. At 96 dpi, a page of 800 by 1000 in a free area of 800 by 500 gives 1 and 0.5, so
// 0.5. In a tiny viewport the result can be negative, which applyFit() clamps to MinZoom.
double TrptPageView::fitZoom(ZoomMode mode) const {
    if (m_sizes.empty()) {
        return m_zoom;
    }
    const double perUnit = logicalDpiX() / UnitsPerInch;
    // The bars take room of their own; fit inside the view without the vertical one's width.
    const double width =
        viewport()->width() - 2 * PageGap -
        (verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int current = std::clamp(currentPage(), 0, pageCount() - 1);
    const QSizeF page = m_sizes[static_cast<std::size_t>(current)];
    double widest = 0;
    for (const QSizeF& size : m_sizes) {
        widest = std::max(widest, size.width());
    }
    const double byWidth = width / (widest * perUnit);
    if (mode == ZoomMode::PageWidth) {
        return byWidth;
    }
    const double height = viewport()->height() - 2 * PageGap;
    return std::min(width / (page.width() * perUnit), height / (page.height() * perUnit));
}

void TrptPageView::setZoom(double zoom) {
    m_mode = ZoomMode::Fixed;
    // Has to be read before relayout(), since the new page tops would give another page for the
    // same bar value.
    const int current = currentPage();
    m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
    relayout();
    scrollToPage(current);
    viewport()->update();
}

void TrptPageView::setZoomMode(ZoomMode mode) {
    m_mode = mode;
    applyFit();
}

void TrptPageView::applyFit() {
    if (m_mode == ZoomMode::Fixed || m_sizes.empty()) {
        return;
    }
    const int current = currentPage();
    const double zoom = std::clamp(fitZoom(m_mode), MinZoom, MaxZoom);
    // An unchanged zoom skips the scrolling; otherwise each resize in a fit mode would jump back
    // to the top of the current page.
    if (std::abs(zoom - m_zoom) > 1e-9) {
        m_zoom = zoom;
        relayout();
        scrollToPage(current);
    }
    viewport()->update();
}

// Returns -1 without pages. Otherwise it takes the last page whose top is at or above a point one
// third down the view: with tops at 10 and 1120 and a view 600 high, scroll value 900 probes 1100
// and gives page 0, while 930 probes 1130 and gives page 1. The test for a maximum above 0 keeps a
// report that fits completely from counting as scrolled to its end.
int TrptPageView::currentPage() const {
    if (m_sizes.empty()) {
        return -1;
    }
    // At the very end the last page is the one in sight, however short.
    if (verticalScrollBar()->maximum() > 0 &&
        verticalScrollBar()->value() == verticalScrollBar()->maximum()) {
        return pageCount() - 1;
    }
    const double probe = verticalScrollBar()->value() + viewport()->height() / 3.0;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), probe);
    return std::max(0, static_cast<int>(after - m_tops.begin()) - 1);
}

void TrptPageView::scrollToPage(int index) {
    if (index < 0 || index >= pageCount()) {
        return;
    }
    // Leaves the gap above the page visible. The bar clamps the value, so near the end of the
    // report currentPage() may give a later page than the one asked for.
    verticalScrollBar()->setValue(static_cast<int>(pageRect(index).top() - PageGap));
    notifyCurrent();
}

// The rectangles are in report units relative to their page, so they stay right when the zoom
// changes. The view moves only if their common bounds are not completely visible, and then centres
// on them.
void TrptPageView::setHighlight(int page, const QList<QRectF>& rects) {
    m_highlightPage = page;
    m_highlight = rects;
    if (page >= 0 && page < pageCount() && !rects.isEmpty()) {
        QRectF united;
        for (const QRectF& r : rects) {
            united = united.united(r);
        }
        const double s = scale();
        const QRectF area =
            QRectF(united.topLeft() * s, united.size() * s).translated(pageRect(page).topLeft());
        const QPointF offset = contentOffset();
        const QRectF seen(offset, viewport()->size());
        if (!seen.contains(area)) {
            const int y = static_cast<int>(area.center().y() - viewport()->height() / 2.0);
            verticalScrollBar()->setValue(y);
            const int x = static_cast<int>(area.center().x() - viewport()->width() / 2.0);
            // The reverse of the conversion in contentOffset().
            horizontalScrollBar()->setValue(isRightToLeft() ? horizontalScrollBar()->maximum() - x
                                                            : x);
        }
    }
    viewport()->update();
    notifyCurrent();
}

void TrptPageView::clearHighlight() {
    m_highlightPage = -1;
    m_highlight.clear();
    viewport()->update();
}

const QPixmap* TrptPageView::picture(int index, const TrptPreparedPage& page,
                                     double devicePixelRatio) {
    // Device pixels per report unit. The cache key is only the page index, so a change of zoom or
    // pixel ratio has to empty the cache.
    const double pictureScale = scale() * devicePixelRatio;
    if (std::abs(pictureScale - m_pictureScale) > 1e-9) {
        m_pictures.clear();
        m_pictureScale = pictureScale;
    }
    if (const QPixmap* cached = m_pictures.object(index)) {
        return cached;
    }
    const QSize size(std::max(1, static_cast<int>(std::ceil(page.Size.width() * pictureScale))),
                     std::max(1, static_cast<int>(std::ceil(page.Size.height() * pictureScale))));
    auto* pixmap = new QPixmap(size);
    pixmap->fill(Qt::white);
    {
        QPainter painter(pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(pictureScale, pictureScale);
        m_renderer.paint(painter, page);
    }
    // Set after painting, because a painter opened on a pixmap with a ratio would apply that ratio
    // a second time. At ratio 2 and scale 1, a page 800 units wide is painted 1600 pixels wide and
    // drawn 800 wide.
    pixmap->setDevicePixelRatio(devicePixelRatio);
    ++m_picturesPainted;
    // Cost in KiB at four bytes a pixel, the unit of setMaxCost(): 1000 by 1024 pixels cost 4000.
    // The product is 64 bits wide because large zooms would overflow an int.
    const int cost =
        std::max(1, static_cast<int>(static_cast<qint64>(size.width()) * size.height() * 4 / 1024));
    const QPixmap* result = pixmap;
    // The cache takes ownership and deletes a picture it refuses. A returned pointer is valid only
    // until the cache next drops that entry, so it has to be used at once.
    if (!m_pictures.insert(index, pixmap, cost)) {
        return nullptr;  // larger than the whole cache: painted again each time (see paintEvent)
    }
    return result;
}

void TrptPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (m_report == nullptr || m_sizes.empty()) {
        return;
    }
    const QPointF offset = contentOffset();
    const QRectF exposed = QRectF(event->rect()).translated(offset);
    const double s = scale();
    const double dpr = viewport()->devicePixelRatioF();
    painter.translate(-offset);
    // The first page whose bottom reaches the exposed area, then on until one starts below it.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), exposed.top()) - m_tops.begin() - 1;
    // The search gives -1 when the exposed area starts above the first page, hence the lower limit
    // of 0. Tops ascend, so the loop can stop at the first page below the area.
    for (int i = std::max<int>(0, static_cast<int>(first)); i < pageCount(); ++i) {
        const QRectF rect = pageRect(i);
        if (rect.top() > exposed.bottom()) {
            break;
        }
        if (!rect.adjusted(0, 0, ShadowOffset, ShadowOffset).intersects(exposed)) {
            continue;
        }
        painter.fillRect(rect.translated(ShadowOffset, ShadowOffset), QColor(0, 0, 0, 90));
        std::shared_ptr<const TrptPreparedPage> page;
        try {
            page = m_report->pageAt(i);
        } catch (const std::exception&) {
            // A cached page that cannot be read back shows as blank paper.
            painter.fillRect(rect, Qt::white);
            continue;
        }
        if (const QPixmap* pixmap = picture(i, *page, dpr)) {
            painter.drawPixmap(rect.topLeft(), *pixmap);
        } else {
            painter.fillRect(rect, Qt::white);
            painter.save();
            painter.setClipRect(rect);
            painter.translate(rect.topLeft());
            painter.scale(s, s);
            m_renderer.paint(painter, *page);
            painter.restore();
        }
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        // Drawn over the picture and not into it, so a new highlight needs no new rendering of the
        // page.
        if (i == m_highlightPage) {
            for (const QRectF& r : m_highlight) {
                painter.fillRect(QRectF(r.topLeft() * s, r.size() * s).translated(rect.topLeft()),
                                 QColor(0x33, 0x99, 0xff, 90));
            }
        }
    }
}

void TrptPageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Needed with a fixed zoom too, since the bar ranges and page steps depend on the viewport
    // size.
    relayout();
    applyFit();
    notifyCurrent();
}

void TrptPageView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_Home:
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            break;
        case Qt::Key_End:
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

// Runs when a scroll bar moves, which is how scrolling by hand reaches the owner's callback.
void TrptPageView::scrollContentsBy(int, int) {
    viewport()->update();
    notifyCurrent();
}

void TrptPageView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The direction changes what contentOffset() makes of the same bar value, so the view has to
    // be painted again.
    if (event->type() == QEvent::LayoutDirectionChange) {
        viewport()->update();
    }
}

void TrptPageView::notifyCurrent() {
    const int current = currentPage();
    if (current == m_lastCurrent && pageCount() == m_lastCount) {
        return;
    }
    // Stored before the callback runs, so a handler that leads back here without a further change
    // returns at the test above instead of being called again.
    m_lastCurrent = current;
    m_lastCount = pageCount();
    if (m_onCurrentPageChanged) {
        m_onCurrentPageChanged(current, pageCount());
    }
}

}  // namespace report_engine
