#pragma once

// Places bands whose height its client measures onto the pages of a prepared report: the page
// begin (title, page header, a reprinted master header), a new page or column when a band no
// longer fits, and the page footer at the foot. It reads the bands' geometry and print flags
// only; what a band holds, and how tall that makes it, is the client's.

#include "report_engine/layout/prepared_report.h"

#include <QPointF>

#include <cstddef>

namespace report_engine {

class TrptBand;
class TrptReportPage;

// The bands of one template page that the pager prints by itself; null where there is none.
struct TrptPagerBands {
    const TrptReportPage* Design = nullptr;
    const TrptBand* Title = nullptr;
    const TrptBand* PageHeader = nullptr;
    const TrptBand* MasterHeader = nullptr;
    const TrptBand* PageFooter = nullptr;
};

class TrptBandPager {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // A page was added; number counts from 1 in the target.
        virtual void pageStarted(int number) = 0;
        // Whether a page begun by a break reprints the master header (while rows run).
        virtual bool rowsRunning() const = 0;
        // Lays the band out as of now and gives its height; asked again after a break, since
        // its texts may read the page number.
        virtual double measure(const TrptBand& band) = 0;
        // Puts the band last measured on the page, its top-left corner at origin.
        virtual void fill(const TrptBand& band, TrptPreparedPage& page, QPointF origin,
                          double height) = 0;
    };

    explicit TrptBandPager(Client& client) : m_client(client) {}

    // A pass starts over on target, with no page.
    void start(TrptPreparedReport& target);
    // The template page whose bands are placed next.
    void setBands(const TrptPagerBands& bands) { m_bands = bands; }
    // Adds a page and prints its title (first page of the template page only), page header and,
    // when broken onto, the master header.
    void newPage(bool first);
    // Prints the page footer at the foot of the page, as its flags allow.
    void finishPage(bool last);
    // The current template page is done; the next one starts a page of its own.
    void closePage() { m_current = nullptr; }
    // Lays a band out at the current position, starting a new page or column first when it does
    // not fit or asks for one (unless the page holds nothing else, where it prints regardless and
    // is cut at the foot). Only bands that may break count as the page's content.
    void print(const TrptBand& band, bool mayBreak);

    TrptPreparedPage* current() const { return m_current; }
    double y() const { return m_y; }
    // The lowest y a band may reach: the page's foot less the page footer.
    double limit() const { return m_limit; }
    // The number of the current page in the target, from 1.
    int pageNumber() const { return m_page; }

private:
    Client& m_client;
    TrptPagerBands m_bands;
    TrptPreparedReport* m_target = nullptr;
    TrptPreparedPage* m_current = nullptr;
    int m_page = 0;
    double m_y = 0;
    double m_limit = 0;
    bool m_fresh = true;
    // Page columns of the master data band: the column in use, the top of the columns on this
    // page (negative before the first row) and the bottom of the longest one.
    int m_column = 0;
    double m_columnsTop = -1;
    double m_columnsBottom = 0;
    // Items on the page before: the room a new page takes at once, as pages of one report hold
    // about as many.
    std::size_t m_itemsPerPage = 0;
};

}  // namespace report_engine
