#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tests {

// One thing the scripted server saw: its connection number (from 1), its kind ("prelogin",
// "login", "batch", "transaction", "attention", "fault", "disconnect", ...) and its values.
struct TdsEvent {
    int connection = 0;
    std::string kind;
    std::map<std::string, std::string> values;  // raw bytes: UTF-8 texts, UTF-16LE batch text

    const std::string& at(const std::string& key) const;
};

// The scripted TDS server of tests/support/tds_server.py, run as a child process on 127.0.0.1 for
// the life of the object. The script is the server's JSON script (see the server's doc string).
// The child ends with the object, and by itself when the test process dies (its standard input
// closes) or after lifetimeSeconds.
class ScriptedTdsServer {
public:
    explicit ScriptedTdsServer(const std::string& scriptJson, int lifetimeSeconds = 120);
    ~ScriptedTdsServer();
    ScriptedTdsServer(const ScriptedTdsServer&) = delete;
    ScriptedTdsServer& operator=(const ScriptedTdsServer&) = delete;

    // 0 when the server did not come up (the test has been failed already).
    int port() const { return m_port; }
    // With "instances" in the script: true when the browser's UDP port 1434 was taken, so the
    // instance names cannot be answered (the test should skip).
    bool browserBusy() const { return m_browserBusy; }
    // "127.0.0.1,PORT", a Data Source that reaches it.
    std::u16string dataSource() const;

    // Everything recorded so far, in order.
    std::vector<TdsEvent> events() const;
    std::vector<TdsEvent> events(std::string_view kind) const;
    // Waits (bounded) until the server has recorded count events of the kind; false on time-out.
    bool waitFor(std::string_view kind, std::size_t count, double seconds = 10) const;

    // The folder of the script and the record (removed with the server).
    const std::string& directory() const { return m_dir; }

private:
    std::string m_dir;
    int m_pid = -1;
    int m_stdin = -1;  // the child's standard input: closing it ends the child
    int m_port = 0;
    bool m_browserBusy = false;
};

// A JSON string literal of UTF-8 or UTF-16 text.
std::string json(std::string_view utf8);
std::string json(std::u16string_view text);

// The UTF-16LE bytes of a text, as a batch arrives on the wire.
std::string utf16le(std::u16string_view text);

}  // namespace tests
