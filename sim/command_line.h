// The acpipub command line: one table of commands, each of which adds its options to its own
// subcommand and hands back the action that runs once they are parsed.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace sim {

// Runs the parsed command; returns its exit status. May throw: a std::exception's message is
// printed as "acpipub: <message>" and the exit status is 2.
using CommandAction = std::function<int()>;

struct Command {
    const char* name;
    const char* summary; // one line, for acpipub --help
    CommandAction (*define)(CLI::App& command);
};

// The exit status of a command line that is not usable, or of an input that cannot be used.
inline constexpr int EXIT_USAGE = 2;

// acpipub's main: parses argv against the command table and runs the command chosen.
int RunCommandLine(int argc, const char* const* argv);

} // namespace sim
