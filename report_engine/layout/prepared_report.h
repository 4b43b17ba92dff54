#pragma once

// Items are in report units, TrptUnitsPerInch.
#include "report_engine/template/report_units.h"

#include <QGlyphRun>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace report_engine {

class TrptPageStore;

// Physical alignment: left is the left edge whatever the reading direction.
enum class TrptTextHAlign { Left, Right, Center, Justify };
enum class TrptTextVAlign { Top, Center, Bottom };

struct TrptPreparedFont {
    QString Name = QStringLiteral("Vazir");
    double Height = 13;  // character (em) height in report units
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    friend bool operator==(const TrptPreparedFont&, const TrptPreparedFont&) = default;
};

// The kind of band that printed an item, so that outputs (the .xls page header, say) need not look
// back into the template.
enum class TrptPreparedBandKind {
    Title,
    PageHeader,
    MasterHeader,
    MasterData,
    MasterFooter,
    Summary,
    PageFooter,
};

// What every item printed from one memo has in common; shared by all its items, so that a page
// holds per item only what changes from row to row.
struct TrptPreparedStyle {
    QString Band;  // name of the band that printed the item
    TrptPreparedBandKind BandKind = TrptPreparedBandKind::MasterData;
    QString Object;  // name of the memo
    TrptPreparedFont Font;
    std::uint32_t Color = 0xFF000000;  // ARGB
    std::uint32_t FillColor = 0;       // ARGB; alpha 0: no fill
    TrptTextHAlign HAlign = TrptTextHAlign::Left;
    TrptTextVAlign VAlign = TrptTextVAlign::Top;
    bool RightToLeft = false;
    int Rotation = 0;  // degrees counter-clockwise: 0, 90, 180 or 270
    double GapX = 2;
    double GapY = 1;
    double LineSpacing = 2;
    bool WordWrap = true;
    bool Clip = true;
    int FrameTyp = 0;  // bit 0 left, 1 right, 2 top, 3 bottom
    double FrameWidth = 2;
    std::uint32_t FrameColor = 0xFF000000;
    int FrameStyle = 0;  // solid, dash, dot, dash-dot, dash-dot-dot, double
    // The picture of a numeric display format ("#,##0.00"), empty for any other memo: how a
    // spreadsheet shows the items' numbers.
    QString NumberFormat;
};

// One measured line of an item's text. Start and Length index the item's Text. Box is in the
// item's text frame, whose origin is the item's top-left corner, turned with the text (for 90°
// the origin is the bottom-left corner, x running up and y running right). The baseline lies
// Ascent below Box.top(). Glyphs are the line's glyphs as the layout placed them, positioned from
// Box.topLeft(); lines with the same text share them.
struct TrptPreparedLine {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
    QRectF Box;
    double Ascent = 0;
    QList<QGlyphRun> Glyphs;
};

// A memo as printed: its box on the page (report units, 96 per inch, from the paper's top-left
// corner), its printed text with line breaks as '\n', and that text broken into lines once, at
// layout, so that every output shows the same lines. Every line that holds text carries its
// glyphs; no output lays text out again.
struct TrptPreparedItem {
    std::shared_ptr<const TrptPreparedStyle> Style;
    QRectF Box;
    QString Text;
    // The text as drawn: Text in the presentation forms that the layout chose, index for index,
    // so that an output can name each glyph by its letters without shaping the text again. Empty
    // when it is Text itself (digits, Latin), which spares a copy per item; read it by drawn().
    QString Drawn;
    std::vector<TrptPreparedLine> Lines;
    // The value behind Text when the memo has a numeric display format and printed a number, so
    // that a spreadsheet gets a number cell; empty for every other memo.
    std::optional<double> Number;

    const QString& band() const { return Style->Band; }
    TrptPreparedBandKind bandKind() const { return Style->BandKind; }
    const QString& object() const { return Style->Object; }
    const QString& drawn() const { return Drawn.isEmpty() ? Text : Drawn; }
    QString lineText(const TrptPreparedLine& line) const {
        return Text.mid(line.Start, line.Length);
    }
    // Maps the item's text frame onto the page.
    QTransform textFrame() const;
    // The line's box on the page (its bounding box when the text is turned).
    QRectF lineBoxOnPage(const TrptPreparedLine& line) const;
};

struct TrptPreparedPage {
    QSizeF Size;        // paper size in report units
    QMarginsF Margins;  // in report units
    int PaperSize = 9;  // the template's paper size code (9 = A4)
    std::vector<TrptPreparedItem> Items;

    bool landscape() const { return Size.width() > Size.height(); }
};

// The result of a build: pages of items that the screen, the printer, PDF, PNG, find and the .xls
// grid read without laying out again. Pages are appended while a build runs; any page below
// pageCount() may be read at any time (the one being filled included), from the building thread,
// or from another one while holding lock().
//
// Outputs that only read (preview, find, print, export) use pageAt(): the page it hands out stays
// valid for as long as the caller holds it, whatever the report does with its pages meanwhile.
//
// With a page cache (setPagesInCache), at most that many pages stay in memory; the others go to a
// temporary file as they are left behind and pageAt() reads them back when asked, so memory stays
// flat however long the report is. The page being filled (the last) always stays in memory, and so
// does a page handed out by reference through page(), since a reference cannot follow it.
//
// A caller whose outputs take each page once, as it is finished, and never ask again (a PDF or
// text streamed while the report is built) lets go of the pages it is done with (releasePages):
// they leave memory without ever being written to the page cache.
class TrptPreparedReport {
public:
    TrptPreparedReport();
    ~TrptPreparedReport();
    TrptPreparedReport(const TrptPreparedReport&) = delete;
    TrptPreparedReport& operator=(const TrptPreparedReport&) = delete;

    int pageCount() const;
    // Throws std::out_of_range for a page that does not exist, std::runtime_error when a cached
    // page cannot be read back.
    std::shared_ptr<const TrptPreparedPage> pageAt(int index) const;
    const TrptPreparedPage& page(int index) const;
    TrptPreparedPage& page(int index);
    TrptPreparedPage& addPage(const TrptPreparedPage& blank);
    void clear();
    // Drops the pages and keeps the errors (a build's second pass starts again from no pages).
    void clearPages();

    // Pages kept in memory at most; 0 (the default) keeps every page in memory.
    void setPagesInCache(int pages);
    int pagesInCache() const;
    // Pages in memory now (for tests and the benchmarks).
    int residentPageCount() const;
    // Bytes written to the page cache's file so far (for tests and the benchmarks).
    qint64 pageCacheBytes() const;

    // Lets go of the pages below `below` for good: they are neither kept in memory nor written to
    // the page cache, and pageAt() of one throws std::runtime_error, as for a cached page that
    // cannot be read back. A reader that holds one keeps it. The page being filled and the pages
    // handed out by reference through page() stay. clear() and clearPages() start again from no
    // page let go.
    void releasePages(int below);

    // Build errors (query, expressions), one message each; the pages built before stay.
    QStringList errors() const;
    void addError(const QString& message);

    std::unique_lock<std::recursive_mutex> lock() const {
        return std::unique_lock<std::recursive_mutex>(m_mutex);
    }

private:
    struct Slot;
    Slot& resident(int index) const;
    void touch(int index) const;
    // Sends least recently used pages to the file; never keep, the page just asked for.
    void evict(int keep = -1) const;

    // A page stays where it is while later pages are appended, and lives on while a reader holds
    // it.
    mutable std::vector<Slot> m_pages;
    mutable std::deque<int> m_recent;  // resident pages, least recently used first
    int m_pagesInCache = 0;
    int m_releasedBelow = 0;  // every page below was looked at by releasePages()
    mutable std::unique_ptr<TrptPageStore> m_store;
    QStringList m_errors;
    mutable std::recursive_mutex m_mutex;
};

}  // namespace report_engine
