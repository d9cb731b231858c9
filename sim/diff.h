// What differs between two runs, each from a board or from an earlier run's output folder: the
// NVS fields with their map entries, the tables installed in one and not the other, the bytes of
// the tables in both by field, and the variables written.
#pragma once

#include <string>
#include <vector>

#include "model/input_file.h"
#include "model/warnings.h"
#include "sim/fadt_rules.h"
#include "sim/simulation.h"

namespace sim {

struct ExplainedRun;

struct RunOutputs {
    std::string name;
    std::vector<uint8_t> nvs; // after End-of-DXE; empty when there is none
    std::vector<TableOut> installed;
    std::vector<VariableOut> variables;
    // A machine's dump holds tables only: its NVS area and variables are not compared.
    bool tablesOnly = false;
    // What the FADT update read in this run; nullopt for a machine's dump.
    std::optional<FadtInputs> fadtInputs;
    // Read from disk: the files (no output of the command replaces one), and what their tables'
    // checks warned of (a table longer than its Length, a checksum that does not sum to 0).
    std::vector<model::FileIdentity> filesRead;
    std::vector<model::Warning> warnings;
    // The board run behind the outputs, whose record tells who wrote each NVS byte; null for a
    // received folder or dump.
    const ExplainedRun* explained = nullptr;
};

// board: the board of the run, for the FADT update's chipset and policy inputs (null: unknown).
RunOutputs OutputsOf(const SimulationResult& result, const std::string& name,
                     const model::Board* board = nullptr);
// An output folder of acpipub run. Throws std::runtime_error naming the file that is missing or
// malformed.
RunOutputs OutputsFromFolder(const std::string& dir);
// What a path on the command line holds: an output folder of acpipub run, an acpixtract folder
// (.dat files, no tables.json) or an acpidump text file; the last two are tables only (the RSDP,
// RSDT and XSDT left out, as a run has none). Throws std::runtime_error.
RunOutputs OutputsFromPath(const std::string& path);
// A table read from a received file, checked as a board's table files are; its warnings go to
// out. Throws std::runtime_error naming where for a table cut short or without a header.
std::vector<uint8_t> CheckedTable(std::vector<uint8_t> bytes, const std::string& where,
                                  RunOutputs& out);

struct RunDiff {
    std::vector<size_t> nvsFields;             // offsets of the fields that differ
    std::vector<std::string> onlyInA, onlyInB; // "SSDT Ther_Mtq"
    std::vector<std::string> tablesDiffering;  // "DSDT DSDT_STO"
    std::vector<std::string> variablesDiffering;
    std::string text;
    bool Different() const {
        return !nvsFields.empty() || !onlyInA.empty() || !onlyInB.empty() ||
               !tablesDiffering.empty() || !variablesDiffering.empty();
    }
};

struct DiffOptions {
    // AML tables by their bytes, as the other tables are, instead of their disassembled ASL.
    bool bytes = false;
};

RunDiff DiffRuns(const RunOutputs& a, const RunOutputs& b, const DiffOptions& options = {});

} // namespace sim
