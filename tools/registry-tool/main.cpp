/*
 * Runs one registry command on the standard streams and exits with its code; the secret reader is
 * passed as a callback, so the prompt appears only if the command asks for a value.
 */
#include "tools/registry-tool/registry_tool.h"

#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// A line from standard input; typed at a terminal it is not echoed.
std::optional<std::string> ReadSecretLine() {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::cerr << "value: " << std::flush;
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the typed Enter did not show, so the prompt's line is ended here.
        std::cerr << "\n";
    }
    // An empty line is still a value; nullopt means that the input ended before any character.
    if (!got && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return registry_tool::Run(args, ReadSecretLine, std::cout, std::cerr);
}
