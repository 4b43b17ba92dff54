/*
 * Drives the band pager with bands of known height and checks on which page, and at which
 * position, each one lands. A recording client takes the place of the code that measures and
 * draws, so no fonts, texts or database are involved. The tests add bands to a page design, then
 * call start, setBands and newPage in that order before the first print; finishPage follows where
 * the last page's footer matters. What the pager hands to the client is kept in print order and
 * compared with coordinates worked out by hand.
 */
#include "report_engine/layout/band_pager.h"
#include "report_engine/template/band.h"
#include "report_engine/template/report_page.h"

#include <gtest/gtest.h>

#include <map>

namespace report_engine {
namespace {

// Heights and positions below are in report units; the page design takes millimetres.
double Mm(double units) {
    // The setters take millimetres, so a round number of units is divided here and multiplied back
    // by the layout. The round trip may lose a last digit, which is why positions are compared
    // with a tolerance.
    return units / TrptUnitsPerMm;
}

// Gives each band a fixed height and records where the pager put it.
class Recorder : public TrptBandPager::Client {
public:
    // One fill call. Left and Top count from the corner of the paper, margins included, so the
    // first band of a page stands at 20, 50.
    struct Placed {
        QString Band;
        int Page = 0;
        double Left = 0;
        double Top = 0;
        double Height = 0;
    };

    // The number kept here labels the prints that follow and, with GrowsWithPage, changes the
    // measured heights. The pager has to announce a page before it measures or fills bands for it.
    void pageStarted(int number) override { Page = number; }
    bool rowsRunning() const override { return Rows; }
    double measure(const TrptBand& band) override {
        // Counts the calls per band name, so a test can tell whether a band was measured again
        // after a page break.
        ++Measured[band.Name()];
        // With GrowsWithPage a band of 460 measures 461 on page 1 and 462 on page 2, so a height
        // carried over from the old page shows up as a wrong number.
        return band.Height() + (GrowsWithPage ? Page : 0);
    }
    void fill(const TrptBand& band, TrptPreparedPage& page, QPointF origin,
              double height) override {
        // A band must go to the newest page of the report. The null pointer for an empty report
        // turns that case into a failed expectation instead of an index of -1.
        EXPECT_EQ(&page, Target.pageCount() > 0 ? &Target.page(Target.pageCount() - 1) : nullptr);
        Prints.push_back({band.Name(), Page, origin.x(), origin.y(), height});
    }

    TrptPreparedReport Target;
    std::vector<Placed> Prints;
    std::map<QString, int> Measured;
    int Page = 0;
    bool Rows = false;
    bool GrowsWithPage = false;
};

// 1000 units tall, 50 of margin at top and foot, 20 at the left, 600 wide.
struct Fixture {
    // Between the margins, bands have 50 to 950 down the page and 20 to 580 across it, which is
    // 560 wide.
    Fixture() {
        Design.SetPaperHeight(Mm(1000));
        Design.SetPaperWidth(Mm(600));
        Design.SetTopMargin(Mm(50));
        Design.SetBottomMargin(Mm(50));
        Design.SetLeftMargin(Mm(20));
        Design.SetRightMargin(Mm(20));
    }
    TrptBand& band(TrptBandType type, const QString& name, double height) {
        // Design takes ownership; the reference handed back is good for as long as Design keeps
        // the band.
        TrptBand* band = Design.addBand(std::make_unique<TrptBand>(type));
        band->SetName(name);
        band->SetHeight(height);
        return *band;
    }
    TrptReportPage Design;
    Recorder Client;
    // Members are built in the order they are declared, so Client has to stay above Pager, which
    // is constructed from it.
    TrptBandPager Pager{Client};
};

void ExpectPlaced(const std::vector<Recorder::Placed>& placed,
                  const std::vector<Recorder::Placed>& expected) {
    // A different count ends this helper before the loop can index past the shorter list. It
    // returns from the helper alone; the calling test goes on.
    ASSERT_EQ(placed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].Band, expected[i].Band);
        EXPECT_EQ(placed[i].Page, expected[i].Page);
        EXPECT_NEAR(placed[i].Left, expected[i].Left, 1e-6);
        EXPECT_NEAR(placed[i].Top, expected[i].Top, 1e-6);
        EXPECT_NEAR(placed[i].Height, expected[i].Height, 1e-6);
    }
}

TEST(BandPager, RowsRunOntoANewPageBelowTheHeaderWithTheFooterAtTheFoot) {
    Fixture f;
    const TrptBand& title = f.band(TrptBandType::btReportTitle, QStringLiteral("Title"), 60);
    const TrptBand& header = f.band(TrptBandType::btPageHeader, QStringLiteral("Header"), 100);
    const TrptBand& row = f.band(TrptBandType::btMasterData, QStringLiteral("Row"), 200);
    const TrptBand& footer = f.band(TrptBandType::btPageFooter, QStringLiteral("Footer"), 100);
    f.Pager.start(f.Client.Target);
    // The order is page design, report title, page header, master header, page footer; nullptr
    // leaves a band out.
    f.Pager.setBands({&f.Design, &title, &header, nullptr, &footer});
    // Title and header are never passed to print by this test: the pager places them itself, the
    // title at 50 and the header below it at 110.
    f.Pager.newPage(true);
    // The rows stop at 1000 - 50 - 100: four fit on the first page (210 + 3 * 200 = 810; the
    // fourth would end at 1010), the fifth and sixth go to the second.
    for (int i = 0; i < 5; ++i) {
        f.Pager.print(row, true);
    }
    // This is asked on page 2, where the limit is the same as on page 1: the footer's 100 units
    // are kept free although the footer is not printed yet.
    EXPECT_NEAR(f.Pager.limit(), 850, 1e-6);
    // The footer of page 1 was printed by the break; the last page has no break after it, so its
    // footer comes from this call.
    f.Pager.finishPage(true);
    EXPECT_EQ(f.Client.Target.pageCount(), 2);
    ExpectPlaced(f.Client.Prints, {{"Title", 1, 20, 50, 60},
                                   {"Header", 1, 20, 110, 100},
                                   {"Row", 1, 20, 210, 200},
                                   {"Row", 1, 20, 410, 200},
                                   {"Row", 1, 20, 610, 200},
                                   {"Footer", 1, 20, 850, 100},
                                   {"Header", 2, 20, 50, 100},
                                   {"Row", 2, 20, 150, 200},
                                   {"Row", 2, 20, 350, 200},
                                   {"Footer", 2, 20, 850, 100}});
    // The prepared page carries its own size and margins, converted from the design's millimetres
    // back to units.
    const TrptPreparedPage& page = f.Client.Target.page(0);
    EXPECT_NEAR(page.Size.height(), 1000, 1e-6);
    EXPECT_NEAR(page.Margins.left(), 20, 1e-6);
}

TEST(BandPager, ABandTooTallForAnyPagePrintsOnceOnAFreshPageAndANewPageBandBreaksOnlyAfterRows) {
    Fixture f;
    // 2000 is more than the 900 units between the margins, so no page can hold this band. Breaking
    // until it fits would never end.
    TrptBand& row = f.band(TrptBandType::btMasterData, QStringLiteral("Row"), 2000);
    TrptBand& summary = f.band(TrptBandType::btReportSummary, QStringLiteral("Summary"), 10);
    summary.SetStartNewPage(true);
    f.Pager.start(f.Client.Target);
    f.Pager.setBands({&f.Design, nullptr, nullptr, nullptr, nullptr});
    f.Pager.newPage(true);
    f.Pager.print(summary, true);  // the page is fresh: no empty page before it
    f.Pager.print(row, true);      // does not fit below the summary
    f.Pager.print(summary, true);  // asks for its own page
    // The tall band keeps its full height of 2000 and its single page 2; it is neither cut nor
    // tried again on page 3.
    ExpectPlaced(
        f.Client.Prints,
        {{"Summary", 1, 20, 50, 10}, {"Row", 2, 20, 50, 2000}, {"Summary", 3, 20, 50, 10}});
}

// Three rows of 300 make two pages in each case. With the header on page 1 they start at 150, and
// the third would end at 1050. Without it they start at 50 and the third would end at 950; it is
// still expected on page 2, in line with a limit of 850 that keeps the footer's room even where
// the footer is not printed.
TEST(BandPager, HeaderAndFooterFlagsAndTheReprintedMasterHeader) {
    struct Case {
        bool HeaderOnFirst, FooterOnFirst, FooterOnLast, Reprint, RowsRunning;
        // Band names in the order they are printed on each page.
        std::vector<QString> Page1, Page2;
    };
    const std::vector<Case> cases = {
        {true,
         true,
         true,
         true,
         true,
         {"Header", "Row", "Row", "Footer"},
         {"Header", "Master", "Row", "Footer"}},
        {false, false, true, true, false, {"Row", "Row"}, {"Header", "Row", "Footer"}},
        {true, true, false, false, true, {"Header", "Row", "Row", "Footer"}, {"Header", "Row"}},
    };
    for (const Case& c : cases) {
        // Tells the cases apart in a failure message by their list sizes: 44, 23 and 42.
        SCOPED_TRACE(c.Page1.size() * 10 + c.Page2.size());
        Fixture f;
        TrptBand& header = f.band(TrptBandType::btPageHeader, QStringLiteral("Header"), 100);
        TrptBand& master = f.band(TrptBandType::btMasterHeader, QStringLiteral("Master"), 30);
        const TrptBand& row = f.band(TrptBandType::btMasterData, QStringLiteral("Row"), 300);
        TrptBand& footer = f.band(TrptBandType::btPageFooter, QStringLiteral("Footer"), 100);
        header.SetPrintOnFirstPage(c.HeaderOnFirst);
        footer.SetPrintOnFirstPage(c.FooterOnFirst);
        footer.SetPrintOnLastPage(c.FooterOnLast);
        // The master header is handed over by setBands and never printed by the test, so a
        // "Master" in the result is a reprint. It takes both this flag and running rows: cases two
        // and three each lack one of them.
        master.SetReprintOnNewPage(c.Reprint);
        f.Client.Rows = c.RowsRunning;
        f.Pager.start(f.Client.Target);
        f.Pager.setBands({&f.Design, nullptr, &header, &master, &footer});
        f.Pager.newPage(true);
        for (int i = 0; i < 3; ++i) {
            f.Pager.print(row, true);
        }
        f.Pager.finishPage(true);
        std::vector<QString> pages[2];
        for (const auto& placed : f.Client.Prints) {
            // Guards the index into the two lists below; a third page would write past them.
            ASSERT_LE(placed.Page, 2);
            pages[placed.Page - 1].push_back(placed.Band);
        }
        EXPECT_EQ(pages[0], c.Page1);
        EXPECT_EQ(pages[1], c.Page2);
        // The footer sits at the foot whatever the header took.
        for (const auto& placed : f.Client.Prints) {
            if (placed.Band == "Footer") {
                EXPECT_NEAR(placed.Top, 850, 1e-6);
            }
        }
    }
}

// The master header takes 50 to 100, so both columns start at 100. Two rows fill the first column
// down to 900; the third would end at 1300 and moves to the second column, whose left edge is 20 +
// 260 + 40 = 320.
TEST(BandPager, DataRowsFillColumnsBeforeANewPageAndTheNextBandSpansBelowTheLongest) {
    Fixture f;
    f.Design.SetColumns(2);
    f.Design.SetColumnGap(Mm(40));  // columns of (560 - 40) / 2 = 260
    const TrptBand& header = f.band(TrptBandType::btMasterHeader, QStringLiteral("Master"), 50);
    const TrptBand& row = f.band(TrptBandType::btMasterData, QStringLiteral("Row"), 400);
    const TrptBand& end = f.band(TrptBandType::btMasterFooter, QStringLiteral("End"), 20);
    f.Pager.start(f.Client.Target);
    f.Pager.setBands({&f.Design, nullptr, nullptr, nullptr, nullptr});
    f.Pager.newPage(true);
    f.Pager.print(header, true);
    for (int i = 0; i < 3; ++i) {
        f.Pager.print(row, true);
    }
    // It goes below the longest column, at 900, and not below the last printed row, which ends at
    // 500 in the second column. It also returns to the left margin.
    f.Pager.print(end, true);
    // The columns start over below it; the limit is 950.
    for (int i = 0; i < 3; ++i) {
        // The footer ended at 920, so a row of 400 fits in neither column under it, and the rows
        // go on at the top of page 2.
        f.Pager.print(row, true);
    }
    ExpectPlaced(f.Client.Prints, {{"Master", 1, 20, 50, 50},
                                   {"Row", 1, 20, 100, 400},
                                   {"Row", 1, 20, 500, 400},
                                   {"Row", 1, 320, 100, 400},
                                   {"End", 1, 20, 900, 20},
                                   {"Row", 2, 20, 50, 400},
                                   {"Row", 2, 20, 450, 400},
                                   {"Row", 2, 320, 50, 400}});
}

TEST(BandPager, ABandBrokenOntoANewPageIsMeasuredAgainThere) {
    Fixture f;
    const TrptBand& row = f.band(TrptBandType::btMasterData, QStringLiteral("Row"), 460);
    f.Client.GrowsWithPage = true;  // as a text that prints the page number would
    f.Pager.start(f.Client.Target);
    f.Pager.setBands({&f.Design, nullptr, nullptr, nullptr, nullptr});
    f.Pager.newPage(true);
    f.Pager.print(row, true);
    f.Pager.print(row, true);  // 50 + 461 + 461 ends past 950: it breaks and grows
    ExpectPlaced(f.Client.Prints, {{"Row", 1, 20, 50, 461}, {"Row", 2, 20, 50, 462}});
    // One measurement for the first row and two for the second: on page 1, where it did not fit,
    // and again on page 2, where the 462 it is filled with comes from.
    EXPECT_EQ(f.Client.Measured["Row"], 3);
}

}  // namespace
}  // namespace report_engine
