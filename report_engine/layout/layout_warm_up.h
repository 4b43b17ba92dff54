#pragma once

#include "report_engine/layout/text_measurer.h"

#include <QString>

#include <functional>
#include <utility>

namespace report_engine {

class TrptMemoView;
class TrptReport;

// Readies, ahead of a build, what the layout of its first page would otherwise make on its way:
// Qt's font engines for every font and script that the template's memos print in (each costs a
// font match and a font file opened), and the glyphs of the template's own texts in each of those
// fonts. It measures the fixed texts of the memos, and for the memos whose text comes from the
// rows, the characters of all those texts, in the memo's style; a measurer of its own keeps the
// fonts, and so their engines, for as long as the warm-up lives, or for the build it is handed to.
//
// Caches only: no page and no dataset is touched, and a build lays out the same with or without
// it, with its measurer or with one of its own. Run it on the thread that lays out (Qt keeps font
// engines per thread) while that thread would otherwise wait, for the database's first row above
// all: stop() is asked before each text, and a warm-up that is stopped leaves the rest to the
// layout, as without it. The report is not owned and must outlive run().
class TrptLayoutWarmUp {
public:
    explicit TrptLayoutWarmUp(const TrptReport& report) : m_report(report) {}

    // Measures the texts in the order the first page prints its bands (the template's), until
    // stop() says so; true when every text was measured.
    bool run(const std::function<bool()>& stop);
    // Texts measured so far.
    int measured() const { return m_measured; }
    // The measurer, with the fonts it has readied, for a build to lay out with
    // (TrptReportBuilder::setTextMeasurer); the warm-up goes on with a new one.
    TrptTextMeasurer takeMeasurer() { return std::exchange(m_measurer, TrptTextMeasurer()); }

    // The text a memo prints whatever the row: the literal parts of its text, with line breaks as
    // the pages keep them; nothing for a data-bound memo.
    static QString fixedTextOf(const TrptMemoView& memo);

private:
    const TrptReport& m_report;
    TrptTextMeasurer m_measurer;
    int m_measured = 0;
};

}  // namespace report_engine
