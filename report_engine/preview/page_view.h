#pragma once

#include "report_engine/layout/prepared_report.h"
#include "report_engine/render/page_renderer.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

namespace report_engine {

// The preview's page view: the prepared pages one under the other, centred, with a gap and a
// shadow. Each page is painted through the engine's page painter at the screen's resolution and
// device pixel ratio into a picture kept for the current zoom; only the pages in sight are painted.
// Pages are read through TrptPreparedReport::pageAt() and held only while painting.
class TrptPageView : public QAbstractScrollArea {
public:
    enum class ZoomMode { Fixed, PageWidth, WholePage };

    explicit TrptPageView(QWidget* parent = nullptr);

    // Not owned; may be null. Only the first `count` pages are shown (the complete ones).
    void setReport(const TrptPreparedReport* report, int count);
    // More pages are complete (the build goes on); the view keeps its place.
    void setPageCount(int count);
    int pageCount() const { return static_cast<int>(m_sizes.size()); }
    // The pages changed (a new build): forget every picture and every page size.
    void reset(int count);

    // 1.0 is 100 %: a page at its real size on a screen of the given logical resolution.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);

    // The page in sight (the one that holds the upper third of the view), 0-based; -1 without
    // pages.
    int currentPage() const;
    void scrollToPage(int index);
    // Shows rects (report units on page `page`) highlighted, and scrolls them into view.
    void setHighlight(int page, const QList<QRectF>& rects);
    void clearHighlight();
    int highlightPage() const { return m_highlightPage; }

    // Called when the page in sight or the page count changes.
    void setOnCurrentPageChanged(std::function<void(int current, int count)> handler) {
        m_onCurrentPageChanged = std::move(handler);
    }

    // Pixels per report unit at the current zoom (device-independent pixels).
    double scale() const;
    // A page's rectangle in the content (device-independent pixels, before scrolling).
    QRectF pageRect(int index) const;
    // How many page pictures were painted since the view was made (for tests and measuring).
    int picturesPainted() const { return m_picturesPainted; }

    static constexpr double PageGap = 12;  // pixels around and between the pages

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    void readSizes(int count);
    void relayout();
    void applyFit();
    double fitZoom(ZoomMode mode) const;
    QPointF contentOffset() const;  // content point at the viewport's top-left corner
    const QPixmap* picture(int index, const TrptPreparedPage& page, double devicePixelRatio);
    void notifyCurrent();

    const TrptPreparedReport* m_report = nullptr;
    std::vector<QSizeF> m_sizes;  // report units, one per shown page
    std::vector<double> m_tops;   // content y of each page, pixels
    double m_contentWidth = 0;
    double m_contentHeight = 0;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::Fixed;
    QCache<int, QPixmap> m_pictures;
    double m_pictureScale = 0;  // device pixels per report unit of the cached pictures
    TrptPageRenderer m_renderer;
    int m_highlightPage = -1;
    QList<QRectF> m_highlight;
    int m_lastCurrent = -2;
    int m_lastCount = -1;
    int m_picturesPainted = 0;
    std::function<void(int, int)> m_onCurrentPageChanged;
};

}  // namespace report_engine
