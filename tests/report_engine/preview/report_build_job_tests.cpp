#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_build_job.h"
#include "report_engine/template/report.h"
#include "tests/report_engine/preview/preview_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace report_engine {
namespace {

using preview_test::Database;
using preview_test::GatedRowSource;
using preview_test::numberedRows;
using preview_test::pumpUntil;
using preview_test::Releaser;
using preview_test::templateXml;

// With rows for several pages at hand, a slice asked to stop at page 1 ends as soon as page 1 is
// complete, however long it may run; the next slice goes on from there over the rows at hand.
TEST(PreviewBuildJob, ASliceStopsAtTheCompletePagesAskedFor) {
    Database db({});
    GatedRowSource rows(numberedRows(400));
    rows.closeGate(200);  // about seven pages' worth, then the query holds
    Releaser releaser{rows};
    const auto report = preview_test::loadReport(
        templateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N")));
    TrptPreparedReport pages;
    TrptReportBuildJob job(*report, pages, &db.connection());
    job.setRowSource(QStringLiteral("Q"), &rows);
    job.start([] {});
    ASSERT_TRUE(pumpUntil([&] { return rows.waiting(); }));

    EXPECT_TRUE(job.tick(60000, 1));
    EXPECT_EQ(job.completePages(), 1);
    EXPECT_TRUE(job.tick(60000, 3));
    EXPECT_EQ(job.completePages(), 3);
    // Without a limit the slice takes every row at hand: past page 3, and it waits for more.
    EXPECT_TRUE(job.tick(60000));
    EXPECT_GT(job.completePages(), 5);
    EXPECT_FALSE(job.canStep());

    rows.release();
    ASSERT_TRUE(pumpUntil([&] { return job.canStep(); }));
    while (job.tick(60000)) {
        ASSERT_TRUE(pumpUntil([&] { return job.canStep(); }));
    }
    EXPECT_TRUE(job.finished());
    EXPECT_GT(job.completePages(), 12);
}

// A query that hands its rows over one at a time (a slow database): each row that lets the layout
// step again is news, so that a layout waiting for news never sleeps on rows it could lay out. The
// layout opens the run with two rows at hand and then keeps one row ahead; page 1 waits for the
// second row, and a layout that has caught up waits for one more, at the start of the rows as far
// down the report.
TEST(PreviewBuildJob, EveryRowThatLetsTheLayoutStepIsNews) {
    Database db({});
    constexpr int RowCount = 150;  // past the rows that are told only now and then
    GatedRowSource rows(numberedRows(RowCount));
    rows.closeGate(1);
    Releaser releaser{rows};
    const auto report = preview_test::loadReport(
        templateXml(QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N")));
    TrptPreparedReport pages;
    TrptReportBuildJob job(*report, pages, &db.connection());
    job.setRowSource(QStringLiteral("Q"), &rows);
    std::atomic<int> news{0};
    job.start([&news] { ++news; });
    ASSERT_TRUE(pumpUntil([&] { return rows.waiting(); }));
    EXPECT_FALSE(job.canStep()) << "one row is not enough to open the run";

    for (int gate = 2; gate <= RowCount; ++gate) {
        const int before = news.load();
        rows.closeGate(gate);  // the row gate - 1 comes, then the query holds again
        ASSERT_TRUE(pumpUntil([&] { return job.canStep(); })) << "row " << gate;
        // Holding again: whatever the fetch thread tells about that row, it has told.
        ASSERT_TRUE(pumpUntil([&] { return rows.waiting(); })) << "row " << gate;
        EXPECT_GT(news.load(), before) << "row " << gate << " was not told";
        // The layout takes what it may: all but the row kept ahead.
        EXPECT_TRUE(job.tick(60000));
        EXPECT_FALSE(job.canStep()) << "row " << gate;
        EXPECT_EQ(job.rows(), gate - 1);
    }

    rows.release();
    while (job.tick(60000)) {
        ASSERT_TRUE(pumpUntil([&] { return job.canStep(); }));
    }
    EXPECT_TRUE(job.finished());
    EXPECT_EQ(job.rows(), RowCount);
}

}  // namespace
}  // namespace report_engine
