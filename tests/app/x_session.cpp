/*
 * Runs programs as child processes with bounded waits, and builds control of an X display on top
 * of that. TXServer keeps one Xvfb child alive for its lifetime and learns its display number
 * through a pipe. TDesktop finds windows, presses keys and takes screenshots by running a command
 * line tool through Capture, which starts a TChild, waits for it and reads back a temporary file.
 * Closing a window and reading its state go over a short-lived xcb connection instead. Failures
 * come back as empty results, false or an error text.
 */
#include "x_session.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// Merges through a map, so each name ends up with one value and the changes win over the inherited
// ones. An entry is split at its first "=", so "A=b=c" gives A the value "b=c"; an entry without
// "=" is dropped.
std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto equals = entry.find('=');
        if (equals != std::string::npos) {
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The result points into the strings of texts, so these must outlive it and stay unchanged. The
// closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

TChild::~TChild() {
    Kill();
}

bool TChild::Start(const std::vector<std::string>& argv,
                   const std::map<std::string, std::optional<std::string>>& env, int keepFd,
                   const std::string& outputFile) {
    // Everything that allocates is done before the fork: in the child of a process with several
    // threads, another thread's lock on the heap could stay held for good.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChildEnvironment(env);
    std::vector<char*> argPointers = Pointers(arguments);
    std::vector<char*> envPointers = Pointers(environment);
    // A pipe closed on exec tells the parent whether the exec worked.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (pid == 0) {
        ::close(status[0]);
        // Ends with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal does not fire for a parent that died before prctl ran. By then the
        // child has a new parent, so comparing with the id taken before the fork catches that
        // case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::setpgid(0, 0);
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
                ::close(out);
            }
        }
        // Clears close-on-exec in the child only. The flag belongs to each process's own
        // descriptor, so the parent's copy keeps it.
        if (keepFd >= 0) {
            ::fcntl(keepFd, F_SETFD, 0);
        }
        ::execvpe(argPointers[0], argPointers.data(), envPointers.data());
        // Reached only when exec failed, as a successful exec does not return.
        const int error = errno;
        [[maybe_unused]] auto written = ::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status[1]);
    int error = 0;
    // Blocks until the exec closes the child's end, which reads as 0 bytes, or until the error
    // number arrives. The parent has to close its own writing end first, or the end of the pipe
    // would never come.
    const auto got = ::read(status[0], &error, sizeof error);
    ::close(status[0]);
    // Set after a failed exec too, so that the Wait below can collect the child that is just
    // exiting.
    FPid = pid;
    FEnded = false;
    FSignal = 0;
    if (got > 0) {
        Wait(1s);
        return false;
    }
    return true;
}

// Also collects the child once it has ended. FEnded then prevents another waitpid or kill on an id
// that the system may have given to a different process, and the FPid test keeps -1 away from
// waitpid, where it means any child.
bool TChild::Running() {
    if (FPid <= 0 || FEnded) {
        return false;
    }
    const pid_t done = ::waitpid(FPid, &FStatus, WNOHANG);
    if (done == FPid) {
        FEnded = true;
        FSignal = WIFSIGNALED(FStatus) ? WTERMSIG(FStatus) : 0;
        return false;
    }
    return true;
}

// Polls every 20 ms and looks at the child before the clock, so a child that has already ended
// gives its code even with a limit of 0. A child that was never started gives nullopt.
std::optional<int> TChild::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (FPid <= 0 || !FEnded || !WIFEXITED(FStatus)) {
        return std::nullopt;
    }
    return WEXITSTATUS(FStatus);
}

void TChild::Kill() {
    if (Running()) {
        ::kill(FPid, SIGTERM);
        // Wait also returns nullopt when SIGTERM ended the child, so Running decides whether
        // SIGKILL is still needed. The whole call takes about 6 s at worst.
        if (!Wait(3s) && Running()) {
            ::kill(FPid, SIGKILL);
            Wait(3s);
        }
    }
}

std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::optional<std::string>>& env,
                                   std::chrono::milliseconds limit) {
    // A file rather than a pipe: a child with much output cannot block on a full pipe while the
    // parent only waits. Standard error lands in the same file. Declared before child, it is
    // removed after the child has been stopped.
    QTemporaryFile output;
    if (!output.open()) {
        return std::nullopt;
    }
    TChild child;
    if (!child.Start(argv, env, -1, output.fileName().toStdString())) {
        return std::nullopt;
    }
    const auto code = child.Wait(limit);
    if (!code) {
        child.Kill();
        return std::nullopt;
    }
    if (*code != 0) {
        return std::nullopt;
    }
    output.seek(0);
    return output.readAll().toStdString();
}

// Does not throw on these failures: FDisplay stays empty, which Started() reports, and FError says
// why.
TXServer::TXServer(int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        FError = QStringLiteral("no pipe");
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server takes the first free display number and writes it to the pipe.
    if (!FServer.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"},
                       {}, fds[1], "/dev/null")) {
        ::close(fds[0]);
        ::close(fds[1]);
        FError = QStringLiteral("Xvfb could not be started (package xvfb)");
        return;
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c = 0;
            // With the line "99\n" the loop collects "99" and stops at the newline, giving ":99".
            // A read of 0 bytes means that the server closed its end or died; this shows only
            // because the parent has closed its own copy of that end.
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
    }
    ::close(fds[0]);
    if (number.empty()) {
        FError = QStringLiteral("Xvfb gave no display number");
        FServer.Kill();
        return;
    }
    FDisplay = ":" + number;
}

TXServer::~TXServer() {
    FServer.Kill();
}

namespace {

// Runs two commands, and the window may vanish before either; the result is then nullopt and the
// caller leaves the window out.
std::optional<TWindow> Describe(const TDesktop& desktop, unsigned long id) {
    const auto env = desktop.Environment();
    const std::string window = std::to_string(id);
    const auto name = Capture({"xdotool", "getwindowname", window}, env);
    const auto geometry = Capture({"xdotool", "getwindowgeometry", "--shell", window}, env);
    if (!name || !geometry) {
        return std::nullopt;
    }
    TWindow out;
    out.Id = id;
    // Cuts the newline that xdotool puts after the name.
    out.Name = QString::fromStdString(*name).chopped(name->empty() ? 0 : 1);
    // Holds the NAME=number lines, so "WIDTH=300" becomes 300. A key that is missing reads as 0.
    std::map<QString, int> values;
    for (const QString& line : QString::fromStdString(*geometry).split(u'\n')) {
        const auto equals = line.indexOf(u'=');
        if (equals > 0) {
            values[line.left(equals)] = line.mid(equals + 1).toInt();
        }
    }
    out.Geometry = QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")],
                         values[QStringLiteral("WIDTH")], values[QStringLiteral("HEIGHT")]);
    return out;
}

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

XcbConnection Connect(const std::string& display) {
    // xcb_connect does not return null on failure; the error state has to be asked for, and even a
    // failed connection must be disconnected, which the unique_ptr does on the early return.
    XcbConnection c(xcb_connect(display.c_str(), nullptr));
    if (xcb_connection_has_error(c.get())) {
        return nullptr;
    }
    return c;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create the atom when it does not exist yet.
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

std::vector<TWindow> TDesktop::VisibleWindows(const std::string& namePattern) const {
    std::vector<TWindow> out;
    // xdotool search ends with 1 when it finds nothing.
    const auto ids =
        Capture({"xdotool", "search", "--onlyvisible", "--name", namePattern}, Environment());
    // No match and a failed command look the same to the caller: an empty list.
    if (!ids) {
        return out;
    }
    for (const QString& line : QString::fromStdString(*ids).split(u'\n', Qt::SkipEmptyParts)) {
        if (auto window = Describe(*this, line.toULong())) {
            out.push_back(*window);
        }
    }
    return out;
}

std::optional<TWindow> TDesktop::WaitForWindow(const std::string& namePattern,
                                               std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto windows = VisibleWindows(namePattern);
        // Several matches keep the loop waiting, as does a window at most 1 pixel wide. The limit
        // is checked only between rounds, so a slow tool can stretch the wait beyond it.
        if (windows.size() == 1 && windows.front().Geometry.width() > 1) {
            return windows.front();
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool TDesktop::Press(const TWindow& window, const std::string& keys) const {
    const auto env = Environment();
    // The keys go out only after the focus change succeeded, so they do not land in another
    // window. Empty output still counts as success, because only the optional is tested.
    return Capture({"xdotool", "windowfocus", "--sync", std::to_string(window.Id)}, env) &&
           Capture({"xdotool", "key", "--clearmodifiers", keys}, env);
}

bool TDesktop::Close(const TWindow& window) const {
    XcbConnection c = Connect(FDisplay);
    if (!c) {
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.Id);
    event.type = Atom(c.get(), "WM_PROTOCOLS");
    event.data.data32[0] = Atom(c.get(), "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    xcb_send_event(c.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // Requests are only queued until the flush, and c disconnects on return. True means the
    // message was sent, not that the window has closed.
    return xcb_flush(c.get()) > 0;
}

std::vector<std::string> TDesktop::WindowState(const TWindow& window) const {
    std::vector<std::string> out;
    XcbConnection c = Connect(FDisplay);
    if (!c) {
        return out;
    }
    // The first 0 keeps the property in place. The length 64 counts 32-bit units, so at most 64
    // atoms are read.
    auto cookie = xcb_get_property(c.get(), 0, static_cast<xcb_window_t>(window.Id),
                                   Atom(c.get(), "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c.get(), cookie, nullptr), &std::free);
    if (!reply) {
        return out;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are 3 atoms. A window without the property gives 0 and an
    // empty list.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        auto nameCookie = xcb_get_atom_name(c.get(), atoms[i]);
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(c.get(), nameCookie, nullptr), &std::free);
        if (name) {
            // The name in the reply has no closing null, so its length must be passed.
            out.emplace_back(xcb_get_atom_name_name(name.get()),
                             xcb_get_atom_name_name_length(name.get()));
        }
    }
    return out;
}

QImage TDesktop::Screenshot() const {
    const auto png = Capture({"import", "-window", "root", "png:-"}, Environment(), 20s);
    if (!png) {
        return {};
    }
    return QImage::fromData(reinterpret_cast<const uchar*>(png->data()),
                            static_cast<int>(png->size()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

QImage TDesktop::Screenshot(const TWindow& window) const {
    // Cuts from the whole screen at the geometry stored in window. If the window has moved since,
    // the old area is returned, and whatever covers the window is in the picture too.
    return Screenshot().copy(window.Geometry);
}

double DifferentPixels(const QImage& a, const QImage& b, int channelTolerance) {
    // Two null images have equal sizes, so they are caught here as well, before the division by
    // the pixel count.
    if (a.size() != b.size() || a.isNull()) {
        return 1.0;
    }
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 different = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            // A difference equal to the tolerance still counts as the same: with tolerance 2, 100
            // and 102 match while 100 and 103 do not.
            if (std::abs(qRed(p[column]) - qRed(q[column])) > channelTolerance ||
                std::abs(qGreen(p[column]) - qGreen(q[column])) > channelTolerance ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) > channelTolerance) {
                ++different;
            }
        }
    }
    return static_cast<double>(different) / (static_cast<double>(x.width()) * x.height());
}

}  // namespace e2e
