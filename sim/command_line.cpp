#include "sim/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "sim/commands.h"

namespace sim {

namespace {

// Every command of acpipub, in the order --help lists them. A new command is one row here and
// one Define function beside the others.
const Command COMMANDS[] = {
    {"run", "run the driver on a board and show (or write) what the OS would be handed",
     DefineRunCommand},
    {"map", "list every NVS field and the steps of the driver that may write it", DefineMapCommand},
    {"explain", "run a board and tell why an NVS field or a table is what it is",
     DefineExplainCommand},
    {"diff", "compare two runs: NVS fields, tables field by field, variables", DefineDiffCommand},
    {"aml", "evaluate the installed AML with the run's NVS area, as the OS would (acpiexec)",
     DefineAmlCommand},
    {"firmware", "list a firmware image's volumes, files and sections, or add FFS files to it",
     DefineFirmwareCommand},
};

// Joins the names with commas and puts " and " before the last: "run, map, explain, diff and aml".
std::string CommandNames() {
    std::string names;
    size_t count = std::size(COMMANDS);
    for (size_t i = 0; i < count; ++i) {
        names += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::string(COMMANDS[i].name);
    }
    return names;
}

// Returns the status as well as printing, so a caller can end with return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "acpipub: %s\n", message.c_str());
    return EXIT_USAGE;
}

const char FOOTER[] = R"(
acpipub COMMAND --help describes each command; acpipub run --help also describes the board file.
Exit status: 0 when the run (or the comparison) found what it looks for, 1 when the driver's entry
returned an error (or the runs differ), 2 when the command line or an input is not usable.)";

} // namespace

int RunCommandLine(int argc, const char* const* argv) {
    CLI::App app("acpipub: the driver on a board, against host models of the firmware and the\n"
                 "hardware: what the operating system would be handed, and why.",
                 "acpipub");
    app.set_version_flag("--version", std::string("acpipub ") + ACPIPUB_VERSION);
    app.require_subcommand(1);
    app.footer(FOOTER);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    std::vector<std::pair<CLI::App*, CommandAction>> commands;
    for (const Command& command : COMMANDS) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        commands.push_back({sub, command.define(*sub)});
    }

    auto known = [&](const std::string& name) {
        for (const Command& command : COMMANDS) {
            if (name == command.name) {
                return true;
            }
        }
        return false;
    };
    if (argc >= 2 && argv[1][0] != '-' && !known(argv[1])) {
        return Fail("unknown command \"" + std::string(argv[1]) + "\"; the commands are " +
                    CommandNames() + " (acpipub --help)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "acpipub";
        for (const auto& [sub, action] : commands) {
            where += sub->parsed() ? " " + sub->get_name() : "";
        }
        if (where == "acpipub" && app.get_subcommands().empty() && argc < 2) {
            return Fail("a command is needed: " + CommandNames() + " (acpipub --help)");
        }
        std::fprintf(stderr, "%s: %s (%s --help)\n", where.c_str(), e.what(), where.c_str());
        return EXIT_USAGE;
    }
    for (const auto& [sub, action] : commands) {
        if (!sub->parsed()) {
            continue;
        }
        try {
            return action();
        } catch (const std::bad_alloc&) {
            return Fail("out of memory: the host refused an allocation (a memory limit on this "
                        "process, or a board and files too large for this machine)");
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    return Fail("a command is needed: " + CommandNames() + " (acpipub --help)");
}

} // namespace sim
