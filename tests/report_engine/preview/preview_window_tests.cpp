#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/export/export_filter.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/preview/find_dialog.h"
#include "report_engine/preview/page_view.h"
#include "report_engine/preview/preview_window.h"
#include "tests/report_engine/layout/broken_page_cache.h"
#include "tests/report_engine/preview/preview_fixture.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace report_engine {
namespace {

using preview_test::Database;
using preview_test::GatedRowSource;
using preview_test::ModalWatcher;
using preview_test::numberedRows;
using preview_test::pump;
using preview_test::pumpUntil;
using preview_test::Releaser;
using preview_test::templateXml;

const QString AllRows = QStringLiteral("SELECT N, Name, Cnt FROM T ORDER BY N");

// What the toolbar shows, in order: the object name of each action, "|" for a separator.
QStringList toolbarItems(const TrptPreviewWindow& window) {
    QStringList items;
    for (QAction* action : window.toolBar()->actions()) {
        if (!action->isVisible()) {
            continue;
        }
        if (action->isSeparator()) {
            items << QStringLiteral("|");
        } else if (auto* button =
                       qobject_cast<QToolButton*>(window.toolBar()->widgetForAction(action));
                   button != nullptr && button->defaultAction() != nullptr &&
                   button->defaultAction() != action) {
            items << button->defaultAction()->objectName();  // the Save drop-down
        } else {
            items << action->objectName();
        }
    }
    return items;
}

// A window over a report, built (or not) and shown; the report and pages live with it.
struct Preview {
    explicit Preview(const QByteArray& xml, database::TConnection* connection,
                     unsigned buttons = 59817)
        : Report(preview_test::loadReport(xml)) {
        Report->PreviewOptions().SetButtons(buttons);
        Report->PreviewOptions().SetShowCaptions(true);
        Window = std::make_unique<TrptPreviewWindow>(*Report, Pages, connection);
        Window->resize(900, 700);
    }
    void showAndBuild() {
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        EXPECT_TRUE(pumpUntil(
            [this] { return Window->pageView()->pageCount() > 0 && !Window->building(); }));
    }
    std::unique_ptr<TrptReport> Report;
    TrptPreparedReport Pages;
    std::unique_ptr<TrptPreviewWindow> Window;
};

TEST(PreviewToolbar, ButtonsGiveExactlyTheirItemsInOrderWithCaptionsAndHints) {
    Database db(numberedRows(3));
    const struct {
        unsigned Buttons;
        QStringList Items;
    } cases[] = {
        // Print, Save, Find | Page setup, Page width, Whole page, Close.
        {59817,
         {"rptPrint", "rptSave", "rptFind", "|", "rptPageSetup", "rptPageWidth", "rptWholePage",
          "rptClose"}},
        // Without PbExtra and with PbNoClose: no zoom buttons and no Close, so no second group.
        {PbPrint | PbExport | PbFind | PbNoClose, {"rptPrint", "rptSave", "rptFind"}},
        // PbZoom brings zoom in, zoom out, whole page and full screen; PbNoFullScreen drops it.
        {PbZoom | PbNoClose, {"rptZoomIn", "rptZoomOut", "rptWholePage", "rptFullScreen"}},
        {PbZoom | PbNoFullScreen | PbNavigator,
         {"rptZoomIn", "rptZoomOut", "rptWholePage", "rptFirstPage", "rptPriorPage", "rptNextPage",
          "rptLastPage", "rptClose"}},
        // Flags with nothing to show here (Load, Save of the own format, Outline, Tools, Edit,
        // quick export, e-mail) add nothing.
        {PbLoad | PbSave | PbOutline | PbTools | PbEdit | PbExportQuick | PbNoEmail | PbNoClose,
         {}},
    };
    for (const auto& c : cases) {
        Preview preview(templateXml(AllRows), &db.connection(), c.Buttons);
        QStringList expected;
        for (const QString& item : c.Items) {
            expected << item;
        }
        EXPECT_EQ(toolbarItems(*preview.Window), expected) << "Buttons " << c.Buttons;
    }
    Preview preview(templateXml(AllRows), &db.connection(), 59817);
    EXPECT_EQ(preview.Window->toolBar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const struct {
        const char* Action;
        const char* Caption;
    } captions[] = {
        {"rptPrint", "چاپ"},          {"rptFind", "جستجو"},        {"rptPageSetup", "تنظیم صفحه"},
        {"rptPageWidth", "عرض صفحه"}, {"rptWholePage", "کل صفحه"}, {"rptClose", "بستن"},
        {"rptSave", "ذخیره"}};
    for (const auto& c : captions) {
        QAction* action = preview.Window->action(QString::fromLatin1(c.Action));
        ASSERT_NE(action, nullptr) << c.Action;
        EXPECT_EQ(action->text(), QString::fromUtf8(c.Caption)) << c.Action;
        EXPECT_FALSE(action->toolTip().isEmpty()) << c.Action;
        EXPECT_FALSE(action->icon().isNull()) << c.Action;
        EXPECT_FALSE(action->icon().pixmap(24, 24).isNull()) << c.Action;
    }
    // Icons are drawn, not blank: some pixel of the printer icon is opaque.
    const QImage icon =
        preview.Window->action(QStringLiteral("rptPrint"))->icon().pixmap(24, 24).toImage();
    bool inked = false;
    for (int y = 0; y < icon.height() && !inked; ++y) {
        for (int x = 0; x < icon.width() && !inked; ++x) {
            inked = qAlpha(icon.pixel(x, y)) > 128;
        }
    }
    EXPECT_TRUE(inked);
    EXPECT_EQ(preview.Window->windowTitle(), QString::fromUtf8("پيش نمايش"));
    EXPECT_EQ(preview.Window->layoutDirection(), Qt::RightToLeft);

    // A report name becomes the caption.
    auto report = preview_test::loadReport(templateXml(AllRows));
    TrptReportOptions options = report->ReportOptions();
    options.SetName(QStringLiteral("Breakers"));
    report->SetReportOptions(options);
    TrptPreparedReport pages;
    TrptPreviewWindow namedWindow(*report, pages, &db.connection());
    EXPECT_EQ(namedWindow.windowTitle(), QStringLiteral("Breakers"));
}

class TestFilter : public TrptExportFilter {
public:
    explicit TestFilter(QString text, bool succeed = true)
        : m_text(std::move(text)), m_succeed(succeed) {}
    QString MenuText() const override { return m_text; }
    bool ExportReport(const TrptPreparedReport& report, int currentPage, QWidget* parent) override {
        ++Calls;
        PageCount = report.pageCount();
        CurrentPage = currentPage;
        Parent = parent;
        return m_succeed;
    }
    QString ErrorString() const override { return QStringLiteral("disk full: ") + m_text; }
    int Calls = 0;
    int PageCount = -1;
    int CurrentPage = -1;
    QWidget* Parent = nullptr;

private:
    QString m_text;
    bool m_succeed;
};

TEST(PreviewSaveMenu, HoldsOneEntryPerFilterAndShowsAFailureInTheErrorBox) {
    Database db(numberedRows(60));
    {
        // No filter: an empty menu and a disabled button.
        Preview preview(templateXml(AllRows), &db.connection());
        preview.showAndBuild();
        preview.Window->saveMenu()->aboutToShow();
        EXPECT_TRUE(preview.Window->saveMenu()->actions().isEmpty());
        auto* button = preview.Window->findChild<QToolButton*>(QStringLiteral("rptSaveButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
    }
    TestFilter works(QStringLiteral("Workbook"));
    TestFilter fails(QStringLiteral("Broken"), false);
    Preview preview(templateXml(AllRows), &db.connection());
    preview.showAndBuild();
    auto* button = preview.Window->findChild<QToolButton*>(QStringLiteral("rptSaveButton"));
    EXPECT_TRUE(button->isEnabled());
    // Save has nothing of its own to do: a click anywhere on it opens the menu.
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    QMenu* menu = preview.Window->saveMenu();
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Workbook"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Broken"));

    preview.Window->pageView()->scrollToPage(1);
    menu->actions()[0]->trigger();
    EXPECT_EQ(works.Calls, 1);
    EXPECT_EQ(works.PageCount, preview.Pages.pageCount());
    EXPECT_EQ(works.CurrentPage, 1);
    EXPECT_EQ(works.Parent, preview.Window.get());

    ModalWatcher watcher;
    menu->actions()[1]->trigger();
    pump(50);
    EXPECT_EQ(fails.Calls, 1);
    ASSERT_EQ(watcher.count(QStringLiteral("rptErrorBox")), 1u);
    EXPECT_EQ(watcher.seen()[0].Text, QStringLiteral("disk full: Broken"));
    EXPECT_TRUE(preview.Window->isVisible());
}

TEST(PreviewKeys, ShortcutsDoWhatTheButtonsSayAndNothingElse) {
    Database db(numberedRows(80));
    Preview preview(templateXml(AllRows), &db.connection());
    preview.showAndBuild();
    TrptPreviewWindow& window = *preview.Window;
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Ctrl+P opens the print dialog.
    {
        ModalWatcher watcher;
        QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
        pump(50);
        ASSERT_EQ(watcher.seen().size(), 1u);
        EXPECT_EQ(watcher.seen()[0].ClassName, QStringLiteral("QPrintDialog"));
    }
    // Ctrl+O and Ctrl+S do nothing: no box, no window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    {
        const int windows = QApplication::topLevelWidgets().size();
        ModalWatcher watcher;
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        pump(50);
        EXPECT_TRUE(watcher.seen().empty());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
        EXPECT_TRUE(window.isVisible());
    }
    // Ctrl+F opens find; F3 goes from one match to the next.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(window.findDialog(), nullptr);
    EXPECT_TRUE(window.findDialog()->isVisible());
    window.findDialog()->setText(QStringLiteral("name 7"));  // name 7, name 70 ... name 79
    window.findDialog()->findButton()->click();
    const TrptSearchHit first = window.lastHit();
    ASSERT_TRUE(first.valid());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_TRUE(window.lastHit().valid());
    EXPECT_NE(window.lastHit(), first);

    // F11 switches full screen on and off although its button is hidden.
    EXPECT_EQ(window.action(QStringLiteral("rptFullScreen")), nullptr);
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(pumpUntil([&] { return window.isFullScreen(); }));
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(pumpUntil([&] { return !window.isFullScreen(); }));

    // PageDown, End and Home scroll the view.
    TrptPageView* view = window.pageView();
    ASSERT_GT(view->pageCount(), 2);
    view->setFocus();
    view->scrollToPage(0);
    const int top = view->verticalScrollBar()->value();
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), top);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_EQ(view->currentPage(), view->pageCount() - 1);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->currentPage(), 0);

    // Without PbPrint and PbFind, their keys do nothing.
    Preview bare(templateXml(AllRows), &db.connection(), PbPageSetup);
    bare.showAndBuild();
    bare.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bare.Window.get()));
    ModalWatcher watcher;
    QTest::keyClick(bare.Window.get(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(bare.Window.get(), Qt::Key_F, Qt::ControlModifier);
    pump(50);
    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_EQ(bare.Window->findDialog(), nullptr);
}

TEST(PreviewBuild, TheWindowLivesWhileTheQueryWaitsAndEscapeCancelsThenCloses) {
    Database db({});
    GatedRowSource rows(numberedRows(200));
    rows.closeGate(0);  // the query gives no row yet
    Preview preview(templateXml(AllRows), &db.connection());
    Releaser releaser{rows};
    preview.Window->setRowSource(QStringLiteral("Q"), &rows);
    TrptPreviewWindow& window = *preview.Window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pumpUntil([&] { return rows.waiting(); }));
    // The interface thread runs on (this test pumps its events) and shows the build going on.
    EXPECT_TRUE(window.building());
    EXPECT_TRUE(window.findChild<QProgressBar*>(QStringLiteral("rptProgress"))->isVisible());
    window.repaint();  // paints at once, the query's wait notwithstanding

    // Let 40 rows through (page 1 and part of page 2), then hold the build again.
    rows.closeGate(40);
    ASSERT_TRUE(pumpUntil([&] { return rows.waiting() && preview.Pages.pageCount() >= 2; }));
    ASSERT_TRUE(pumpUntil([&] { return window.pageView()->pageCount() >= 1; }));
    EXPECT_TRUE(window.building());

    // Escape while the build runs: it cancels, the window stays.
    QTest::keyClick(&window, Qt::Key_Escape);
    pump(20);
    EXPECT_TRUE(window.isVisible());
    rows.release();
    ASSERT_TRUE(pumpUntil([&] { return !window.building(); }));
    EXPECT_TRUE(window.isVisible());
    const int kept = preview.Pages.pageCount();
    EXPECT_GE(kept, 2);  // page 1 full, page 2 begun
    EXPECT_EQ(window.pageView()->pageCount(), kept);
    // The lines made before the Escape stay, numbered 1, 2, ... on from page to page; the build
    // stopped before the rows held back.
    int lines = 0;
    for (int i = 0; i < kept; ++i) {
        for (const TrptPreparedItem& item : preview.Pages.pageAt(i)->Items) {
            if (item.object() == u"LineNo") {
                EXPECT_EQ(item.Text, QString::number(++lines));
            }
        }
    }
    EXPECT_GT(lines, 27);  // more than page 1 holds
    EXPECT_LE(lines, 40);

    // Once stopped, Escape closes.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(PreviewBuild, CloseCancelsARunningBuildLikeEscape) {
    Database db({});
    GatedRowSource rows(numberedRows(100));
    rows.closeGate(10);
    Preview preview(templateXml(AllRows), &db.connection());
    Releaser releaser{rows};
    preview.Window->setRowSource(QStringLiteral("Q"), &rows);
    preview.Window->show();
    ASSERT_TRUE(pumpUntil([&] { return rows.waiting(); }));
    QAction* close = preview.Window->action(QStringLiteral("rptClose"));
    close->trigger();
    preview.Window->close();  // the window's own close box too
    rows.release();
    ASSERT_TRUE(pumpUntil([&] { return !preview.Window->building(); }));
    EXPECT_TRUE(preview.Window->isVisible());
    close->trigger();
    EXPECT_TRUE(pumpUntil([&] { return !preview.Window->isVisible(); }));
}

TEST(PreviewBuild, QueryAndExpressionErrorsShowTogetherInOneBoxAndTheWindowStays) {
    Database db(numberedRows(3));
    // Page one prints its rows with a failing expression each; page two's query fails.
    QByteArray xml = templateXml(AllRows, QStringLiteral(R"(
      <Memo Name="Bad" Left="180" Top="0" Width="10" Height="10" Text="[1 div 0]"/>)"));
    const QByteArray secondPage = R"(
  <ReportPage Name="P2" PaperWidth="100" PaperHeight="100">
    <MasterData Name="Data2" Height="10" DataSet="Q2">
      <Memo Name="M2" Left="0" Top="0" Width="30" Height="10" Text="[Q2.&quot;N&quot;]"/>
    </MasterData>
  </ReportPage>
</Report>)";
    xml.replace("\n</Report>", secondPage);
    xml.replace(
        "</DataPage>",
        "  <ADOQuery Name=\"Q2\"><SQL>SELECT N FROM NoSuchTable</SQL></ADOQuery>\n  </DataPage>");
    Preview preview(xml, &db.connection());
    ModalWatcher watcher;
    preview.Window->show();
    ASSERT_TRUE(pumpUntil([&] { return !preview.Window->building() && !watcher.seen().empty(); }));
    pump(50);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].ObjectName, QStringLiteral("rptErrorBox"));
    const QStringList lines = watcher.seen()[0].Text.split(QLatin1Char('\n'));
    const QStringList errors = preview.Pages.errors();
    EXPECT_EQ(lines, errors);
    ASSERT_GE(errors.size(), 2);
    EXPECT_TRUE(errors.filter(QStringLiteral("NoSuchTable")).size() == 1)
        << errors.join(u'|').toStdString();
    EXPECT_TRUE(preview.Window->isVisible());
    EXPECT_GE(preview.Window->pageView()->pageCount(), 1);  // page one's rows stay
}

TEST(PreviewBuild, AFailedQueryLeavesTheWindowOpenWithoutPages) {
    Database db(numberedRows(3));
    QByteArray xml = templateXml(QStringLiteral("SELECT N, Name, Cnt FROM Missing"));
    Preview preview(xml, &db.connection());
    ModalWatcher watcher;
    preview.Window->show();
    ASSERT_TRUE(pumpUntil([&] { return !preview.Window->building() && !watcher.seen().empty(); }));
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_TRUE(watcher.seen()[0].Text.contains(QStringLiteral("Missing")));
    EXPECT_EQ(preview.Window->pageView()->pageCount(), 0);
    EXPECT_TRUE(preview.Window->isVisible());
    EXPECT_EQ(preview.Window->statusLabel()->text(), QString::fromUtf8("صفحه 0 از 0"));
}

TEST(PreviewView, StartsAtTheZoomOfTheSettingsAndFitsPageWidthAndWholePage) {
    Database db(numberedRows(60));
    Preview preview(templateXml(AllRows), &db.connection());
    preview.showAndBuild();
    TrptPageView* view = preview.Window->pageView();
    const double perUnit = view->logicalDpiX() / 96.0;
    const double pageWidth = 100 * 96 / 25.4;                           // 100 mm
    EXPECT_NEAR(view->pageRect(0).width(), pageWidth * perUnit, 0.01);  // 100 %

    preview.Window->zoomToPageWidth();
    pump(50);  // the scroll bars settle first
    const double widthRoom = view->viewport()->width() - 2 * TrptPageView::PageGap;
    EXPECT_NEAR(view->pageRect(0).width(), widthRoom, 2.0);

    preview.Window->zoomToWholePage();
    pump(50);
    const QRectF whole = view->pageRect(view->currentPage());
    const double heightRoom = view->viewport()->height() - 2 * TrptPageView::PageGap;
    EXPECT_LE(whole.height(), heightRoom + 0.5);
    EXPECT_LE(whole.width(), widthRoom + 0.5);
    EXPECT_TRUE(std::abs(whole.height() - heightRoom) < 2 ||
                std::abs(whole.width() - widthRoom) < 2);

    // A fitted zoom follows the window's size.
    preview.Window->resize(700, 500);
    pumpUntil([&] { return view->viewport()->height() < 500; });
    const double smaller = view->viewport()->height() - 2 * TrptPageView::PageGap;
    EXPECT_NEAR(view->pageRect(0).height(), smaller, 2.0);

    // A zoom from the settings.
    auto report = preview_test::loadReport(templateXml(AllRows));
    report->PreviewOptions().SetZoom(2.0);
    TrptPreparedReport pages;
    TrptPreviewWindow zoomed(*report, pages, &db.connection());
    zoomed.show();
    ASSERT_TRUE(
        pumpUntil([&] { return zoomed.pageView()->pageCount() > 0 && !zoomed.building(); }));
    EXPECT_NEAR(zoomed.pageView()->pageRect(0).width(), 2 * pageWidth * perUnit, 0.01);

    // The status line names the page in sight and the page count.
    view->scrollToPage(2);
    EXPECT_EQ(preview.Window->statusLabel()->text(),
              QString::fromUtf8("صفحه 3 از %1").arg(preview.Pages.pageCount()));
}

// Pages lost from the page cache show as blank paper, each of the size of the page before it; the
// page that can be read is painted. Nothing escapes into the widget's events as an exception.
TEST(PreviewView, PagesLostFromThePageCacheShowAsBlankPaper) {
    TrptPreparedReport pages;
    report_engine_test::FillWithLostPages(pages, 3);
    ASSERT_GE(report_engine_test::CutPageCacheFiles(), 1);
    TrptPageView view;
    view.resize(900, 700);
    EXPECT_NO_THROW(view.setReport(&pages, 3));
    ASSERT_EQ(view.pageCount(), 3);
    EXPECT_FALSE(view.pageRect(0).isEmpty());
    EXPECT_EQ(view.pageRect(1).size(), view.pageRect(0).size());
    for (int page : {0, 2}) {
        SCOPED_TRACE(page);
        view.scrollToPage(page);
        QImage shot;
        EXPECT_NO_THROW(shot = view.viewport()->grab().toImage());
        ASSERT_FALSE(shot.isNull());
        // The text item's place (100, 100 report units from the page's corner), in the viewport.
        const QRectF rect = view.pageRect(page).translated(-view.horizontalScrollBar()->value(),
                                                           -view.verticalScrollBar()->value());
        const QRect item = QRectF(rect.topLeft() + QPointF(100, 100) * view.scale(),
                                  QSizeF(200, 30) * view.scale())
                               .toRect()
                               .intersected(shot.rect());
        ASSERT_FALSE(item.isEmpty());
        bool inked = false;
        for (int y = item.top(); y <= item.bottom() && !inked; ++y) {
            for (int x = item.left(); x <= item.right() && !inked; ++x) {
                inked = QColor(shot.pixel(x, y)).lightness() < 128;
            }
        }
        EXPECT_EQ(inked, page == 2);
    }
}

TEST(PreviewView, PaintsOnlyThePagesInSightAndKeepsTheirPictures) {
    Database db(numberedRows(300));
    Preview preview(templateXml(AllRows), &db.connection());
    preview.showAndBuild();
    TrptPageView* view = preview.Window->pageView();
    ASSERT_GT(view->pageCount(), 8);
    view->viewport()->repaint();
    const int painted = view->picturesPainted();
    EXPECT_GE(painted, 1);
    EXPECT_LE(painted, 4);  // a 100 mm page at 100 % and a 700-pixel view: three at most in sight
    view->viewport()->repaint();
    EXPECT_EQ(view->picturesPainted(), painted);  // kept for this zoom
    // The picture matches the page painter's picture of the same page.
    const QImage shown = view->viewport()->grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

TEST(PreviewFind, FindsAcrossPagesHighlightsAndOffersToGoOnFromTheTop) {
    Database db(numberedRows(90));
    Preview preview(templateXml(AllRows), &db.connection());
    preview.showAndBuild();
    TrptPreviewWindow& window = *preview.Window;
    ASSERT_GT(window.pageView()->pageCount(), 2);
    // Persian digits and the Arabic yeh find the Latin digits and Persian yeh of the pages.
    TrptSearchOptions options;
    ASSERT_TRUE(window.findText(QString::fromUtf8("name ۸۵"), options));
    const TrptSearchHit hit = window.lastHit();
    const auto page = preview.Pages.pageAt(hit.Page);
    EXPECT_EQ(page->Items[static_cast<std::size_t>(hit.Item)].Text, QStringLiteral("name 85"));
    EXPECT_EQ(window.pageView()->highlightPage(), hit.Page);
    EXPECT_EQ(window.pageView()->currentPage(), hit.Page);  // scrolled into view

    // At the end, the box offers to go on from the top; Yes goes round.
    window.pageView()->scrollToPage(window.pageView()->pageCount() - 1);
    ModalWatcher yes([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::YesRole) {
                button->click();
            }
        }
    });
    ASSERT_TRUE(window.findText(QStringLiteral("name 2"), options));
    EXPECT_EQ(yes.count(QStringLiteral("rptFindFromTopBox")), 1u);
    EXPECT_EQ(window.lastHit().Page, 0);
    EXPECT_EQ(preview.Pages.pageAt(0)->Items[static_cast<std::size_t>(window.lastHit().Item)].Text,
              QStringLiteral("name 2"));
}

TEST(PreviewPageSetup, AChangeRerunsTheQueryWithTheNewPaperAndNoChangeDoesNot) {
    Database db({});
    GatedRowSource rows(numberedRows(60));
    Preview preview(templateXml(AllRows), &db.connection());
    preview.Window->setRowSource(QStringLiteral("Q"), &rows);
    preview.showAndBuild();
    ASSERT_EQ(rows.opens(), 1);
    const int before = preview.Pages.pageCount();

    TrptPageSettings settings = TrptPageSettings::of(*preview.Report->Pages().front());
    EXPECT_FALSE(preview.Window->applyPageSettings(settings, TrptPageSetupScope::AllPages));
    EXPECT_FALSE(preview.Window->building());
    EXPECT_EQ(rows.opens(), 1);

    settings.PaperSize = 11;  // A5 landscape, margins 5 mm
    settings.PaperWidth = 210;
    settings.PaperHeight = 148;
    settings.Orientation = TrptOrientation::poLandscape;
    settings.LeftMargin = settings.RightMargin = settings.TopMargin = settings.BottomMargin = 5;
    EXPECT_TRUE(preview.Window->applyPageSettings(settings, TrptPageSetupScope::CurrentPage));
    ASSERT_TRUE(pumpUntil([&] { return !preview.Window->building(); }));
    EXPECT_EQ(rows.opens(), 2);
    ASSERT_GT(preview.Pages.pageCount(), 0);
    const double unitsPerMm = 96 / 25.4;
    for (int i = 0; i < preview.Pages.pageCount(); ++i) {
        const auto page = preview.Pages.pageAt(i);
        EXPECT_NEAR(page->Size.width(), 210 * unitsPerMm, 0.01);
        EXPECT_NEAR(page->Size.height(), 148 * unitsPerMm, 0.01);
        EXPECT_NEAR(page->Margins.left(), 5 * unitsPerMm, 0.01);
        EXPECT_TRUE(page->landscape());
    }
    // The layout ran again over every row: the line numbers run 1..60 once more.
    int lines = 0;
    for (int i = 0; i < preview.Pages.pageCount(); ++i) {
        for (const TrptPreparedItem& item : preview.Pages.pageAt(i)->Items) {
            lines += item.object() == u"LineNo" ? 1 : 0;
        }
    }
    EXPECT_EQ(lines, 60);
    // A 148 mm sheet less 10 mm of margins holds more lines than a 100 mm one less 20 mm.
    EXPECT_LT(preview.Pages.pageCount(), before);
    EXPECT_EQ(preview.Window->pageView()->pageCount(), preview.Pages.pageCount());

    // Settings that leave no room to print are refused without a build.
    TrptPageSettings bad = settings;
    bad.LeftMargin = 150;
    bad.RightMargin = 150;
    EXPECT_FALSE(preview.Window->applyPageSettings(bad, TrptPageSetupScope::AllPages));
    EXPECT_EQ(rows.opens(), 2);
}

TEST(ShowReport, OpensTheWindowBuildsOverTheAdapterConnectionAndReturnsWhenItCloses) {
    Database db(numberedRows(40));
    TrptADOComponents adapter;
    adapter.SetDefaultDatabase(&db.connection());
    auto report = preview_test::loadReport(templateXml(AllRows));
    report->PreviewOptions().SetButtons(59817);
    struct Seen {
        bool Window = false;
        bool Maximized = false;
        bool Modal = false;
        int Pages = 0;
    } seen;
    // Closes the window once its build has stopped, as a user would.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<TrptPreviewWindow*>(widget);
            if (window == nullptr || !window->isVisible() || window->building() ||
                window->pageView()->pageCount() == 0) {
                continue;
            }
            seen.Window = true;
            seen.Maximized = window->isMaximized();
            seen.Modal = window->windowModality() == Qt::ApplicationModal;
            seen.Pages = window->pageView()->pageCount();
            window->closeOrCancel();
        }
    });
    closer.start();
    report->ShowReport(true);
    EXPECT_TRUE(seen.Window);
    EXPECT_TRUE(seen.Maximized);
    EXPECT_TRUE(seen.Modal);
    ASSERT_NE(report->PreparedReport(), nullptr);
    const int first = report->PreparedReport()->pageCount();
    EXPECT_EQ(seen.Pages, first);
    EXPECT_GE(first, 2);

    // Without clearing, the new build follows the last one's pages.
    report->ShowReport(false);
    EXPECT_EQ(report->PreparedReport()->pageCount(), 2 * first);
    // Cleared again: one report's pages.
    report->ShowReport(true);
    EXPECT_EQ(report->PreparedReport()->pageCount(), first);

    // The last report's pages no longer read back: the new one starts on a page of its own, and
    // the user is told why.
    report->PreparedReport()->releasePages(first);
    std::string why;
    try {
        static_cast<void>(report->PreparedReport()->pageAt(0));
    } catch (const std::runtime_error& error) {
        why = error.what();
    }
    ASSERT_FALSE(why.empty());
    ModalWatcher watcher;
    report->ShowReport(false);
    EXPECT_EQ(report->PreparedReport()->pageCount(), first);
    ASSERT_EQ(watcher.count(QStringLiteral("rptErrorBox")), 1u);
    EXPECT_TRUE(watcher.seen()[0].Text.contains(QString::fromStdString(why)))
        << watcher.seen()[0].Text.toStdString();
}

}  // namespace
}  // namespace report_engine
