// The map, explain and diff commands of acpipub, and the HTML report of run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/board.h"
#include "sim/simulation.h"

namespace sim {

// The board file named, or the built-in default board without a name. Throws BoardError.
using BoardLoader = std::function<model::BoardSource(const std::optional<std::string>& file)>;

extern const char MAP_EXPLAIN_DIFF_USAGE[];

// acpipub map [--offset N] [--json]; exit status 0, or 2 on a usage error.
int MapCommand(const std::vector<std::string>& args);
// acpipub explain [--board FILE] (--offset N | --table SIG[:OEMTABLEID]); 0, or 2 on an error.
int ExplainCommand(const std::vector<std::string>& args, const BoardLoader& load);
// acpipub diff (--board FILE | DIR) (--board FILE | DIR); 0 equal, 1 different, 2 error.
int DiffCommand(const std::vector<std::string>& args, const BoardLoader& load);

// The --html page of acpipub run, for the board's run. Throws std::runtime_error.
void WriteRunReport(const model::Board& board, const SimulationResult& result,
                    const std::string& boardName, const std::string& path);

} // namespace sim
