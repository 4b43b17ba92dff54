/*
 * Keeps the pages of a report in memory, in the page store's file, or marks them as let go, and
 * maps turned text onto the page. Requests for a page go through one path that loads it if needed,
 * marks it as most recently used and then evicts older pages beyond the limit. The public methods
 * take the report's lock, and the private helpers rely on their caller holding it. The store is
 * created only when a page first has to leave memory.
 */
#include "report_engine/layout/prepared_report.h"

#include "report_engine/layout/page_store.h"

#include <QTransform>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace report_engine {

// For a box from (100, 200) to (150, 280), the text point (10, 5) lands at (105, 270) for 90,
// (140, 275) for 180 and (145, 210) for 270. Any other rotation only moves the origin.
QTransform TrptPreparedItem::textFrame() const {
    switch (Style->Rotation) {
        case 90:
            return QTransform(0, -1, 1, 0, Box.left(), Box.bottom());
        case 180:
            return QTransform(-1, 0, 0, -1, Box.right(), Box.bottom());
        case 270:
            return QTransform(0, 1, -1, 0, Box.right(), Box.top());
        default:
            return QTransform::fromTranslate(Box.left(), Box.top());
    }
}

QRectF TrptPreparedItem::lineBoxOnPage(const TrptPreparedLine& line) const {
    return textFrame().mapRect(line.Box);
}

// Resident and Stored may both be set: a page read back keeps its place in the file, so evicting
// it again needs no write.
struct TrptPreparedReport::Slot {
    std::shared_ptr<TrptPreparedPage> Resident;  // null while the page is only in the file
    TrptPageStore::Location Stored;              // Offset -1: not in the file, or changed since
    bool Pinned = false;                         // handed out by reference: stays in memory
    bool Released = false;                       // let go: neither in memory nor in the file
};

TrptPreparedReport::TrptPreparedReport() = default;
TrptPreparedReport::~TrptPreparedReport() = default;

int TrptPreparedReport::pageCount() const {
    // The mutex is recursive, so a caller already holding lock() can still call this and the other
    // methods.
    auto guard = lock();
    return static_cast<int>(m_pages.size());
}

// Returns the slot with its page loaded, or throws. The reference is into m_pages, so it must not
// be kept across addPage().
TrptPreparedReport::Slot& TrptPreparedReport::resident(int index) const {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) {
        throw std::out_of_range("prepared page index out of range");
    }
    Slot& slot = m_pages[static_cast<std::size_t>(index)];
    if (!slot.Resident) {
        if (slot.Released) {
            throw std::runtime_error("page " + std::to_string(index + 1) +
                                     " of the report is no longer kept: it was let go once its "
                                     "outputs had taken it");
        }
        // A page neither in memory nor released was written by evict(), so the store exists here.
        slot.Resident = m_store->read(slot.Stored);
        if (!slot.Resident) {
            throw std::runtime_error(m_store->errorString().toStdString());
        }
    }
    touch(index);
    // The page asked for stays even when the page being filled takes the only place, so that
    // the caller never gets a page that has just gone to the file.
    evict(index);
    return slot;
}

void TrptPreparedReport::touch(int index) const {
    if (m_pagesInCache <= 0) {
        return;
    }
    // Searched from the back, where the recently used pages are.
    const auto it = std::find(m_recent.rbegin(), m_recent.rend(), index);
    if (it != m_recent.rend()) {
        if (it == m_recent.rbegin()) {
            return;
        }
        // Turns the reverse iterator into a forward one to the same element. With 4, 7, 9 in the
        // list, touching 7 leaves 4, 9, 7.
        m_recent.erase(std::next(it).base());
    }
    m_recent.push_back(index);
}

void TrptPreparedReport::evict(int keep) const {
    if (m_pagesInCache <= 0) {
        return;
    }
    const int last = static_cast<int>(m_pages.size()) - 1;
    auto it = m_recent.begin();
    // Skipped pages still count, so more than the limit can stay. With a limit of 2, pages 0, 1, 2
    // in the list and 0 pinned, 0 is passed over, 1 goes and 2 stays as the last.
    while (static_cast<int>(m_recent.size()) > m_pagesInCache && it != m_recent.end()) {
        Slot& slot = m_pages[static_cast<std::size_t>(*it)];
        if (*it == last || *it == keep || slot.Pinned) {
            ++it;
            continue;
        }
        if (slot.Stored.Offset < 0) {
            if (!m_store) {
                m_store = std::make_unique<TrptPageStore>();
            }
            if (!m_store->write(*slot.Resident, slot.Stored)) {
                // No room for the cache: keep every page in memory rather than lose one.
                slot.Stored = {};
                // Pages no longer listed can't be evicted until they are touched again or
                // setPagesInCache() rebuilds the list.
                m_recent.clear();
                return;
            }
        }
        // Drops only the report's own reference; a reader holding the page from pageAt() keeps it
        // alive.
        slot.Resident.reset();
        it = m_recent.erase(it);
    }
}

std::shared_ptr<const TrptPreparedPage> TrptPreparedReport::pageAt(int index) const {
    auto guard = lock();
    return resident(index).Resident;
}

const TrptPreparedPage& TrptPreparedReport::page(int index) const {
    auto guard = lock();
    Slot& slot = resident(index);
    // Nothing unpins a single page: it stays until clear() or clearPages() drops them all.
    slot.Pinned = true;
    return *slot.Resident;
}

TrptPreparedPage& TrptPreparedReport::page(int index) {
    auto guard = lock();
    Slot& slot = resident(index);
    slot.Pinned = true;
    slot.Stored = {};  // the caller may change it
    return *slot.Resident;
}

// The returned reference isn't pinned. With a page cache it holds while the page is the last one;
// the next addPage() may evict it.
TrptPreparedPage& TrptPreparedReport::addPage(const TrptPreparedPage& blank) {
    auto guard = lock();
    m_pages.push_back(Slot{std::make_shared<TrptPreparedPage>(blank), {}, false, false});
    const int index = static_cast<int>(m_pages.size()) - 1;
    touch(index);
    evict();
    return *m_pages.back().Resident;
}

void TrptPreparedReport::clear() {
    auto guard = lock();
    m_pages.clear();
    m_releasedBelow = 0;
    m_recent.clear();
    m_store.reset();
    m_errors.clear();
}

void TrptPreparedReport::setPagesInCache(int pages) {
    auto guard = lock();
    // Set before the branches: at 0, touch() and evict() return at once, so the loop below can
    // load pages without evicting others.
    m_pagesInCache = std::max(pages, 0);
    m_recent.clear();
    if (m_pagesInCache > 0) {
        for (int i = 0; i < static_cast<int>(m_pages.size()); ++i) {
            if (m_pages[static_cast<std::size_t>(i)].Resident) {
                m_recent.push_back(i);
            }
        }
        evict();
    } else {
        for (int i = 0; i < static_cast<int>(m_pages.size()); ++i) {
            // resident() throws for a released page, so these are left out.
            if (!m_pages[static_cast<std::size_t>(i)].Released) {
                resident(i);
            }
        }
    }
}

int TrptPreparedReport::pagesInCache() const {
    auto guard = lock();
    return m_pagesInCache;
}

int TrptPreparedReport::residentPageCount() const {
    auto guard = lock();
    return static_cast<int>(std::count_if(
        m_pages.begin(), m_pages.end(), [](const Slot& slot) { return slot.Resident != nullptr; }));
}

qint64 TrptPreparedReport::pageCacheBytes() const {
    auto guard = lock();
    return m_store ? m_store->size() : 0;
}

void TrptPreparedReport::releasePages(int below) {
    auto guard = lock();
    // The last page is excluded: with 10 pages, a limit of 10 releases 0 through 8. With no pages
    // the end is -1 and the loop doesn't run.
    const int end = std::min(below, static_cast<int>(m_pages.size()) - 1);
    for (; m_releasedBelow < end; ++m_releasedBelow) {
        Slot& slot = m_pages[static_cast<std::size_t>(m_releasedBelow)];
        if (slot.Pinned) {
            continue;
        }
        slot.Resident.reset();
        slot.Stored = {};
        slot.Released = true;
        // The oldest pages are let go first, and they stand first in the list.
        const auto it = std::find(m_recent.begin(), m_recent.end(), m_releasedBelow);
        if (it != m_recent.end()) {
            m_recent.erase(it);
        }
    }
}

void TrptPreparedReport::clearPages() {
    auto guard = lock();
    m_pages.clear();
    m_releasedBelow = 0;
    m_recent.clear();
    // Closes the file, whose name is already gone, and drops its style and font tables. The next
    // eviction starts a new store.
    m_store.reset();
}

QStringList TrptPreparedReport::errors() const {
    auto guard = lock();
    return m_errors;
}

void TrptPreparedReport::addError(const QString& message) {
    auto guard = lock();
    m_errors.append(message);
}

}  // namespace report_engine
