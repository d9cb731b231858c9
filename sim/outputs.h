// What one run writes into --out DIR, and its summary on the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/simulation.h"

namespace sim {

// The two folders of an output folder.
inline constexpr const char* RECORDS_FOLDER = "records";
inline constexpr const char* TABLES_FOLDER = "tables";

// One file of --out DIR: its path relative to DIR and its contents.
struct OutputFile {
    std::string path;
    std::string bytes;
};
// Every file of --out DIR for one run, in the order they are written.
std::vector<OutputFile> RunOutputFiles(const SimulationResult& result);
// Whether a path relative to an output folder is of a name runs write: the fixed names,
// records/*.bin or tables/*.dat (how an output folder without a manifest is recognised).
bool IsRunOutputName(const std::string& relative);

void PrintSummary(const SimulationResult& result, const std::string& boardName, FILE* out);

} // namespace sim
