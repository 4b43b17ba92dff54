#pragma once

// What the end-to-end tests need to drive the real program as a user would: a private X server,
// child processes with a bounded wait, and the X tools that find windows, read their geometry,
// press keys, close windows and take screenshots.

#include <QImage>
#include <QRect>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// A child process. It is killed when the object goes (and when the test process dies), so a
// failing test never leaves one behind.
class TChild {
public:
    TChild() = default;
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Starts argv[0] (looked up on PATH) with the test's environment changed by env: a value
    // replaces or adds a variable, nullopt removes it. keepFd stays open in the child. Standard
    // output and error go to outputFile when one is given.
    bool Start(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& env = {}, int keepFd = -1,
               const std::string& outputFile = {});

    bool Running();
    // Waits up to limit for the child to end; its exit code, or nullopt when it is still running
    // or was ended by a signal (then Signal() tells which).
    std::optional<int> Wait(std::chrono::milliseconds limit);
    int Signal() const { return FSignal; }
    void Kill();
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FStatus = 0;
    bool FEnded = false;
    int FSignal = 0;
};

// Runs a command to its end (at most limit) and returns its standard output; nullopt when it
// failed, ran too long or could not be started.
std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::optional<std::string>>& env,
                                   std::chrono::milliseconds limit = 10s);

// An Xvfb server on a display number that it picks itself among the free ones; stopped when the
// object goes.
class TXServer {
public:
    explicit TXServer(int width = 1280, int height = 1024);
    ~TXServer();
    bool Started() const { return !FDisplay.empty(); }
    // ":N"
    const std::string& Display() const { return FDisplay; }
    QString Error() const { return FError; }

private:
    TChild FServer;
    std::string FDisplay;
    QString FError;
};

// One X window as the tools see it.
struct TWindow {
    unsigned long Id = 0;
    QString Name;
    QRect Geometry;  // position on the screen and size of the window's own area
};

// The X tools, on one display.
class TDesktop {
public:
    explicit TDesktop(std::string display) : FDisplay(std::move(display)) {}
    const std::string& Display() const { return FDisplay; }

    // The mapped windows whose name matches the regular expression (xdotool's syntax), with their
    // names and geometry.
    std::vector<TWindow> VisibleWindows(const std::string& namePattern) const;
    // Waits up to limit for exactly one mapped window whose name matches; nullopt otherwise.
    std::optional<TWindow> WaitForWindow(const std::string& namePattern,
                                         std::chrono::milliseconds limit = 20s) const;
    // Gives the window the keyboard focus and presses the keys (xdotool's names, e.g. "Return").
    bool Press(const TWindow& window, const std::string& keys) const;
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool Close(const TWindow& window) const;
    // The atoms of the window's _NET_WM_STATE, e.g. "_NET_WM_STATE_MAXIMIZED_VERT".
    std::vector<std::string> WindowState(const TWindow& window) const;
    // A screenshot of the whole screen, or of one window's area.
    QImage Screenshot() const;
    QImage Screenshot(const TWindow& window) const;

    std::map<std::string, std::optional<std::string>> Environment() const {
        return {{"DISPLAY", FDisplay}, {"WAYLAND_DISPLAY", std::nullopt}};
    }

private:
    std::string FDisplay;
};

// Fraction of the pixels of two images of the same size whose colour differs by more than
// channelTolerance in any channel; 1 when the sizes differ.
double DifferentPixels(const QImage& a, const QImage& b, int channelTolerance = 0);

}  // namespace e2e
