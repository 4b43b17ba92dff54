/*
 * Moves a position down the current page as bands are printed and breaks to the next column or
 * page when a measured band no longer fits. A target, bands and a first newPage must be in place
 * before print, which uses the current page unchecked. On a break print calls finishPage and
 * newPage, which print their own bands through it with mayBreak false, so the recursion stops
 * there.
 */
#include "report_engine/layout/band_pager.h"

#include "report_engine/template/band.h"
#include "report_engine/template/report_page.h"

#include <algorithm>

namespace report_engine {

void TrptBandPager::start(TrptPreparedReport& target) {
    m_target = &target;
    m_current = nullptr;
    m_page = 0;
    m_itemsPerPage = 0;
}

void TrptBandPager::newPage(bool first) {
    const TrptReportPage& design = *m_bands.Design;
    TrptPreparedPage blank;
    blank.Size =
        QSizeF(design.PaperWidth() * TrptUnitsPerMm, design.PaperHeight() * TrptUnitsPerMm);
    blank.Margins =
        QMarginsF(design.LeftMargin() * TrptUnitsPerMm, design.TopMargin() * TrptUnitsPerMm,
                  design.RightMargin() * TrptUnitsPerMm, design.BottomMargin() * TrptUnitsPerMm);
    blank.PaperSize = design.PaperSize();
    if (m_current != nullptr) {
        m_itemsPerPage = m_current->Items.size();  // the page being filled stays in memory
    }
    m_current = &m_target->addPage(blank);
    if (m_itemsPerPage > 0) {
        auto guard = m_target->lock();
        m_current->Items.reserve(m_itemsPerPage);
    }
    m_column = 0;
    m_columnsTop = -1;
    m_columnsBottom = 0;
    m_page = m_target->pageCount();
    m_client.pageStarted(m_page);
    m_y = blank.Margins.top();
    m_limit = blank.Size.height() - blank.Margins.bottom();
    // The footer's room is taken off whatever its print flags say, so the limit is the same on
    // pages that leave it out.
    if (m_bands.PageFooter != nullptr) {
        m_limit -= m_bands.PageFooter->Height();
    }
    if (first && m_bands.Title != nullptr) {
        print(*m_bands.Title, false);
    }
    // m_page counts through the whole target, so a later template page does not count as the first
    // page here.
    if (m_bands.PageHeader != nullptr && (m_page > 1 || m_bands.PageHeader->PrintOnFirstPage())) {
        print(*m_bands.PageHeader, false);
    }
    if (!first && m_bands.MasterHeader != nullptr && m_bands.MasterHeader->ReprintOnNewPage() &&
        m_client.rowsRunning()) {
        print(*m_bands.MasterHeader, false);
    }
    // Keeps the first breaking band on this page: one that is too tall or asks for a new page
    // would otherwise leave an empty page behind.
    m_fresh = true;
}

void TrptBandPager::finishPage(bool last) {
    if (m_current == nullptr || m_bands.PageFooter == nullptr) {
        return;
    }
    const TrptBand& footer = *m_bands.PageFooter;
    if ((last && !footer.PrintOnLastPage()) || (m_page == 1 && !footer.PrintOnFirstPage())) {
        return;
    }
    m_y = m_limit;
    print(footer, false);
}

void TrptBandPager::print(const TrptBand& band, bool mayBreak) {
    const TrptReportPage& design = *m_bands.Design;
    const bool columned = band.type() == TrptBandType::btMasterData && design.Columns() > 1;
    if (!columned && mayBreak && m_columnsTop >= 0) {
        // Bands after the data span the page again, below the longest column.
        m_y = std::max(m_y, m_columnsBottom);
        m_column = 0;
        m_columnsTop = -1;
    }
    double height = m_client.measure(band);
    // The small tolerance keeps a band that fits exactly from being pushed on by rounding.
    if (mayBreak && !m_fresh && (band.StartNewPage() || m_y + height > m_limit + 1e-6)) {
        if (columned && !band.StartNewPage() && m_columnsTop >= 0 &&
            m_column + 1 < design.Columns()) {
            ++m_column;
            m_y = m_columnsTop;
        } else {
            // The footer belongs to the old page and reads its number and limit, so it comes
            // before newPage resets both.
            finishPage(false);
            newPage(false);
            height = m_client.measure(band);  // the page number has changed
        }
    }
    double left = m_current->Margins.left();
    if (columned) {
        if (m_columnsTop < 0) {
            m_columnsTop = m_y;
        }
        const double gap = design.ColumnGap() * TrptUnitsPerMm;
        // With a printable width of 190, three columns and a gap of 5, each column is (190 - 10) /
        // 3 = 60 wide and they start at 0, 65 and 130 from the margin.
        const double width =
            design.ColumnWidth() > 0
                ? design.ColumnWidth() * TrptUnitsPerMm
                : (design.printableWidth() - (design.Columns() - 1) * gap) / design.Columns();
        left += m_column * (width + gap);
    }
    {
        // A reader on another thread holds the same lock while it reads the page.
        auto guard = m_target->lock();
        m_client.fill(band, *m_current, QPointF(left, m_y), height);
    }
    m_y += height;
    if (columned) {
        m_columnsBottom = std::max(m_columnsBottom, m_y);
    }
    if (mayBreak) {
        m_fresh = false;
    }
}

}  // namespace report_engine
