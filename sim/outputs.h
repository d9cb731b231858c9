// The files of one run in --out DIR, and the summary on the terminal.
#pragma once

#include <cstdio>
#include <string>

#include "sim/simulation.h"

namespace sim {

// Why DIR cannot take the outputs, or "" when it can: DIR must be absent, an empty folder, or
// the outputs of an earlier run (which are then replaced). Anything else is left alone.
std::string CheckOutputDir(const std::string& dir);

// Writes every output into a temporary folder beside DIR and renames it into place, so that DIR
// holds either the earlier run or this one, never half of one. Throws std::runtime_error.
void WriteOutputs(const SimulationResult& result, const std::string& dir);

void PrintSummary(const SimulationResult& result, const std::string& boardName, FILE* out);

} // namespace sim
