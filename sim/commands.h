// The commands of acpipub: each adds its options to its subcommand and returns its action
// (sim/command_line.h holds the table that names them).
#pragma once

#include <optional>
#include <string>

#include "model/board.h"
#include "sim/command_line.h"
#include "sim/simulation.h"

namespace sim {

// acpipub run [--board FILE] [--out DIR] [--html FILE] [--trace FILE]: exit status 0 when the
// entry returned SUCCESS, 1 when it returned an error.
CommandAction DefineRunCommand(CLI::App& command);
// acpipub map [--offset N] [--json [FILE]] [--board FILE].
CommandAction DefineMapCommand(CLI::App& command);
// acpipub explain [--board FILE] (--offset N | --field NAME | --table SIG[:OEMTABLEID]).
CommandAction DefineExplainCommand(CLI::App& command);
// acpipub diff (--board FILE | DIR | DUMP) (--board FILE | DIR | DUMP) [--html FILE]: 0 equal,
// 1 different.
CommandAction DefineDiffCommand(CLI::App& command);

// acpipub aml [--board FILE | --out DIR] [--at end|entry] [PATH...]: 0 when every path
// evaluated, 1 when one failed (sim/aml_command.cpp).
CommandAction DefineAmlCommand(CLI::App& command);

// acpipub firmware list IMAGE | insert IMAGE FILE.ffs... --out NEW | set-variables VARS
// [--board FILE] --out NEW (sim/firmware_command.cpp).
CommandAction DefineFirmwareCommand(CLI::App& command);

// The board file named, or the built-in default board. Throws BoardError.
model::BoardSource LoadBoardSource(const std::optional<std::string>& file);

// The --html page of acpipub run, for the board's run.
std::string RunReportPage(const model::Board& board, const SimulationResult& result,
                          const std::string& boardName);

} // namespace sim
