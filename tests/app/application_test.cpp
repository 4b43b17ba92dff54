// The application object: its title, the forms it creates and the default error display. One
// application object per process, as in the program.
#include "app/application.h"
#include "app/application_texts.h"
#include "app/unit1.h"
#include "platform/registry_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Builds the application object on the first call and hands out the same one afterwards. Each test
// calls it before touching a widget, since Qt needs a QApplication first. The object is never
// deleted, so its destructor does not run at process exit.
app::TApplication& Application() {
    static app::TApplication* application = [] {
        auto* a = new app::TApplication("app_application_tests");
        a->Initialize();
        a->SetMainFormOnTaskBar(true);
        a->SetTitle(QString::fromUtf16(app::kApplicationTitle));
        return a;
    }();
    return *application;
}

struct BoxSeen {
    int count = 0;
    QString title, text, button;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Notes and confirms every message box that opens while the watcher lives.
class BoxWatcher {
public:
    // A modal message box blocks the code that opened it, but its event loop still delivers timer
    // ticks, so the watcher can read and close it from there. The lambda captures this without a
    // context object; that holds because the timer is a member and dies with the watcher.
    BoxWatcher() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Closing the box in the same tick keeps the count at one per box.
            ++Seen.count;
            Seen.title = box->windowTitle();
            Seen.text = box->text();
            Seen.icon = box->icon();
            Seen.buttons = static_cast<int>(box->buttons().size());
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                Seen.button = ok->text();
                ok->click();
            } else {
                // A box without an OK button is closed too, or the blocked call would not return.
                box->reject();
            }
        });
        FTimer.start();
    }
    BoxSeen Seen;

private:
    QTimer FTimer;
};

// A form whose creation handler fails the way given.
class TFailingForm : public QWidget {
public:
    // Static, because CreateForm builds the form itself and leaves the test no instance to
    // configure beforehand. The values outlast a test, so each test sets Failure again.
    static inline int Failure = 0;
    static inline bool HandlerSawReference = false;
    static inline TFailingForm* Reference = nullptr;

    void FormCreate(QObject* Sender) {
        // Recorded before any throw, so the failing cases report it as well. It is true only if
        // the caller's pointer was already assigned when the handler ran.
        HandlerSawReference = Sender == this && Reference == this;
        // One case per kind of failure: the registry exception with UTF-16 text, a standard
        // exception with narrow text, and a thrown int that carries no text.
        switch (Failure) {
            case 1:
                throw platform::ERegistryException(u"Invalid data type for 'Password'");
            case 2:
                throw std::runtime_error("خطای دیگر");
            case 3:
                throw 42;
            default:
                break;
        }
    }
};

TEST(Application, TitleIsTheCaptionOfThePlainMessageBoxAndLayoutIsRightToLeft) {
    app::TApplication& application = Application();
    // Spelled out here and not taken from kApplicationTitle, so that a change to the constant is
    // noticed.
    EXPECT_EQ(application.Title(), QString::fromUtf16(u"گزارش عملکرد کل"));
    // The plain message box takes its caption from here.
    EXPECT_EQ(QApplication::applicationDisplayName(), application.Title());
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
}

TEST(Application, AnErrorLeavingTheCreationHandlerIsShownAndTheFormStillCompletes) {
    app::TApplication& application = Application();
    struct Case {
        int failure;
        QString message;
    };
    // The first two failures must show their own text; the int has none, so a fixed text stands
    // in.
    const Case cases[] = {
        {1, QStringLiteral("Invalid data type for 'Password'")},
        {2, QString::fromUtf16(u"خطای دیگر")},
        {3, QStringLiteral("Unknown error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        TFailingForm::Failure = c.failure;
        // Must exist before CreateForm, which blocks while the box is open. A new watcher for each
        // case starts the count at zero.
        BoxWatcher watcher;
        application.CreateForm(TFailingForm::Reference);
        // Stops the test on null, since the pointer is dereferenced below.
        ASSERT_NE(TFailingForm::Reference, nullptr);
        EXPECT_TRUE(TFailingForm::HandlerSawReference);
        // Creating a form does not show it, even after the error box was confirmed.
        EXPECT_FALSE(TFailingForm::Reference->isVisible());
        EXPECT_EQ(watcher.Seen.count, 1);
        EXPECT_EQ(watcher.Seen.icon, QMessageBox::Critical);
        EXPECT_EQ(watcher.Seen.title, application.Title());
        EXPECT_EQ(watcher.Seen.text, c.message);
        EXPECT_EQ(watcher.Seen.buttons, 1);
        // Qt's own button texts are Persian (qtbase_fa.qm).
        EXPECT_EQ(watcher.Seen.button, QString::fromUtf16(u"تأیید"));
    }
    // The first form created is the main form, whatever its creation handler did.
    ASSERT_NE(application.MainForm(), nullptr);
    // Reference now points to the form of the third case, while the main form is an earlier one.
    EXPECT_NE(application.MainForm(), TFailingForm::Reference);
}

TEST(Application, NoBoxWhenTheCreationHandlerSucceeds) {
    app::TApplication& application = Application();
    // Needed because the static may still hold the last failure of another test.
    TFailingForm::Failure = 0;
    BoxWatcher watcher;
    application.CreateForm(TFailingForm::Reference);
    // A box opened inside CreateForm would have been counted before it returned; this runs the
    // events still waiting.
    QApplication::processEvents();
    EXPECT_EQ(watcher.Seen.count, 0);
    // Holds in any test order: the main form is this one or one created earlier in the process.
    EXPECT_NE(application.MainForm(), nullptr);
}

TEST(Form1, ComponentsCarryTheirStoredSettings) {
    // Called for its effect: a widget cannot be constructed before the application object exists.
    Application();
    // Constructed directly, not through CreateForm, so the values below come from the constructor
    // alone.
    app::TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form.size(), QSize(848, 459));
    EXPECT_TRUE(form.children().isEmpty());  // no controls of its own
    EXPECT_FALSE(form.ADOConnection1.LoginPrompt());
    // Compares addresses: the components must be linked to this form's own connection object.
    EXPECT_EQ(form.rptADOComponents1.DefaultDatabase(), &form.ADOConnection1);

    const auto& preview = form.rptReport1.PreviewOptions();
    EXPECT_TRUE(preview.Modal());
    EXPECT_TRUE(preview.Maximized());
    EXPECT_FALSE(preview.AllowEdit());
    EXPECT_EQ(preview.Buttons(), 59817u);
    EXPECT_TRUE(preview.ShowCaptions());
    EXPECT_EQ(preview.Zoom(), 1.0);
    EXPECT_EQ(preview.ZoomMode(), report_engine::TrptZoomMode::zmDefault);
    EXPECT_FALSE(preview.OutlineVisible());
    EXPECT_FALSE(preview.ThumbnailVisible());
    const auto& engine = form.rptReport1.EngineOptions();
    EXPECT_TRUE(engine.ConvertNulls());
    EXPECT_TRUE(engine.ShowErrors());
    EXPECT_TRUE(engine.PrintIfEmpty());
    EXPECT_FALSE(engine.DoublePass());

    const auto& xls = form.rptXLSExport1;
    EXPECT_EQ(xls.FileName(), QStringLiteral("report28"));
    EXPECT_TRUE(xls.ShowDialog());
    EXPECT_TRUE(xls.OverwritePrompt());
    EXPECT_TRUE(xls.ShowProgress());
    EXPECT_TRUE(xls.UseFileCache());
    EXPECT_FALSE(xls.DataOnly());
    EXPECT_TRUE(xls.ExportEMF());
    EXPECT_FALSE(xls.Wysiwyg());
    EXPECT_FALSE(xls.AsText());
    EXPECT_TRUE(xls.Background());
    EXPECT_TRUE(xls.FastExport());
    EXPECT_FALSE(xls.PageBreaks());
    EXPECT_TRUE(xls.EmptyLines());
    EXPECT_TRUE(xls.SuppressPageHeadersFooters());
    EXPECT_FALSE(xls.TruncateLongTexts());
    EXPECT_TRUE(xls.MergeCells());
    EXPECT_TRUE(xls.GridLines());
    EXPECT_FALSE(xls.OpenAfterExport());
    // The form's filter is the one the preview offers.
    const auto filters = report_engine::TrptExportFilter::Filters();
    // Searched by address. Nothing but construction has happened, so constructing the form must be
    // enough to put its filter in the list.
    EXPECT_NE(std::find(filters.begin(), filters.end(), &form.rptXLSExport1), filters.end());
}

}  // namespace
