/*
 * Starts a Python server as a child process for a test and reads back what it recorded. The
 * constructor writes the script to a temporary folder, launches the child and waits for the line
 * with its port, which dataSource turns into an address. Each call to events parses the record
 * file anew, and waitFor polls that way until enough events of a kind are there. The destructor
 * reports server errors, ends the child and deletes the folder. The json and utf16le helpers
 * encode texts as JSON literals and little-endian bytes.
 */
#include "tests/support/scripted_tds_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tests {

namespace {

// Turns pairs of hex digits into bytes: "7361" gives "sa". An odd last digit is ignored, and stoi
// throws on a pair such as "zz".
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Waits for the child at most seconds; true when it has ended.
bool reap(int pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        // 0 means the child still runs. An error means there is nothing left to wait for and
        // counts as ended.
        const int got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || got < 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

const std::string& TdsEvent::at(const std::string& key) const {
    static const std::string none;
    const auto found = values.find(key);
    return found == values.end() ? none : found->second;
}

ScriptedTdsServer::ScriptedTdsServer(const std::string& scriptJson, int lifetimeSeconds) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tds-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "no temporary folder for the scripted server";
        return;
    }
    m_dir = pattern;
    const std::string script = m_dir + "/script.json";
    const std::string record = m_dir + "/record.txt";
    std::ofstream(script, std::ios::binary) << scriptJson;

    int input[2], output[2];
    // O_CLOEXEC keeps the parent's ends out of the child, which would otherwise hold its own input
    // open; the dup2 actions below leave 0 and 1 open in it.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the scripted server";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string lifetime = std::to_string(lifetimeSeconds);
    std::string python = "/usr/bin/python3", server = REPORT_TDS_SERVER_SCRIPT;
    std::string scriptFlag = "--script", recordFlag = "--record", lifetimeFlag = "--lifetime";
    std::string scriptArg = script, recordArg = record, lifetimeArg = lifetime;
    char* argv[] = {python.data(),       server.data(),      scriptFlag.data(),
                    scriptArg.data(),    recordFlag.data(),  recordArg.data(),
                    lifetimeFlag.data(), lifetimeArg.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // Stored before the check for failure, so the destructor closes it in either case.
    m_stdin = input[1];
    if (spawned != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "could not start " << python;
        return;
    }
    m_pid = pid;

    // The server says its port on its first line.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd ready{output[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[128];
        // One read may bring only part of the line, hence the loop until a line feed; 0 bytes
        // means the child closed its output.
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    // atoi stops at the first character that is no digit: "PORT 40123 BROWSER-BUSY" gives 40123.
    if (line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
    m_browserBusy = line.find("BROWSER-BUSY") != std::string::npos;
    if (m_port <= 0)
        ADD_FAILURE() << "the scripted TDS server did not start: '" << line << "'";
}

ScriptedTdsServer::~ScriptedTdsServer() {
    // A fault of the script or of the server itself must not pass for a fault of the client.
    if (m_port > 0)
        for (const TdsEvent& error : events("server_error"))
            ADD_FAILURE() << "the scripted TDS server failed: " << error.at("text");
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!reap(m_pid, 5)) {
            ::kill(m_pid, SIGKILL);
            reap(m_pid, 5);
        }
    }
    if (!m_dir.empty()) {
        // The overload with an error code does not throw, as an exception leaving a destructor
        // would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

std::u16string ScriptedTdsServer::dataSource() const {
    std::u16string out = u"127.0.0.1,";
    for (char c : std::to_string(m_port))
        out.push_back(static_cast<char16_t>(c));
    return out;
}

// A record line is connection, kind and then key=hex fields, parted by tabs: 2, login and
// user=7361 make connection 2, kind login and user "sa". The hex keeps tabs and line feeds in a
// value from splitting it. Without a record file the result is empty.
std::vector<TdsEvent> ScriptedTdsServer::events() const {
    std::vector<TdsEvent> out;
    std::ifstream in(m_dir + "/record.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        TdsEvent event;
        std::getline(fields, field, '\t');
        event.connection = std::atoi(field.c_str());
        std::getline(fields, event.kind, '\t');
        while (std::getline(fields, field, '\t')) {
            const std::size_t equals = field.find('=');
            if (equals != std::string::npos)
                event.values[field.substr(0, equals)] = fromHex(field.substr(equals + 1));
        }
        out.push_back(std::move(event));
    }
    return out;
}

std::vector<TdsEvent> ScriptedTdsServer::events(std::string_view kind) const {
    std::vector<TdsEvent> out;
    for (auto& event : events())
        if (event.kind == kind)
            out.push_back(std::move(event));
    return out;
}

bool ScriptedTdsServer::waitFor(std::string_view kind, std::size_t count, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The count is checked before the time, so events already there give true even with no seconds
    // allowed.
    while (events(kind).size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string json(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative and be
        // escaped as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string json(std::u16string_view text) {
    // Every code unit escaped, so lone surrogates and NULs pass as they are.
    std::string out = "\"";
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

// The low byte comes first: U+20AC gives AC 20. A surrogate pair goes out as its two units in
// order.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

}  // namespace tests
