#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace app {

// The program's application object: the Qt application, the program's title, the forms it owns
// and the default error display. It owns every form it creates for the life of the process; the
// first one is the main form.
class TApplication {
public:
    // Qt is given the program name only: the program reads no command-line arguments, not even
    // Qt's own (the platform and display come from the environment, as for any desktop program).
    explicit TApplication(const char* programName);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Everything the program needs before its first window: the report font, Qt's own dialogs
    // in Persian and the right-to-left layout of every window.
    void Initialize();

    // On: the main form carries the program's one taskbar entry. Qt gives every visible
    // top-level window an entry of its own and has no hidden application window that could
    // carry one, so the meaning is kept by parenting the program's own message boxes to the main
    // form while it is visible (they then need no entry); while it is hidden (the normal course)
    // the box or the preview is the program's only window.
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }

    // The caption of the plain message box and of the default error display. It is kept as Qt's
    // application name, not its display name: Qt appends a display name to every window's
    // caption, and the form and the preview carry their captions unchanged.
    QString Title() const;
    void SetTitle(const QString& value);

    // Constructs a form, then runs its creation handler FormCreate(Sender). An error that leaves
    // the handler is shown by the default error display and the form's creation completes all the
    // same. The first form created becomes the main form. Reference is set before the handler
    // runs, so that the handler's code may already use it.
    template <class TForm>
    void CreateForm(TForm*& Reference) {
        auto form = std::make_unique<TForm>();
        Reference = form.get();
        FForms.push_back(std::move(form));
        if (FMainForm == nullptr) {
            FMainForm = Reference;
        }
        try {
            Reference->FormCreate(Reference);
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    QWidget* MainForm() const { return FMainForm; }

    // Shows the main form and runs the main message loop until the last window closes. Reached
    // only when start-up did not end the process on its own.
    void Run();

    // The default error display: the error's message in a message box with a stop icon and one
    // OK button, captioned with the title.
    void ShowException(const std::exception& error);
    void HandleException(std::exception_ptr error);

private:
    QWidget* DialogParent() const;
    void ShowErrorMessage(const QString& message);

    // Qt keeps using the argument vector for the application's life.
    std::string FProgramName;
    int FArgc = 1;
    char* FArgv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> FApplication;
    bool FMainFormOnTaskBar = false;
    std::vector<std::unique_ptr<QWidget>> FForms;
    QWidget* FMainForm = nullptr;
};

// The text the default error display shows for an error: its message as UTF-8 (every error of
// this program carries its message that way), or a fixed text for an error of unknown kind.
QString ErrorMessage(std::exception_ptr error);

}  // namespace app
