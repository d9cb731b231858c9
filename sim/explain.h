// Why a run left what it left: for one NVS field, its value and the writer that gave it (and why
// the others did not); for one table, whether it was installed, the version mask and the rule
// that decided, and the names the rename scan hid in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/board.h"
#include "sim/nvs_map.h"
#include "sim/simulation.h"

namespace sim {

// One run with what the explanations need beside its result.
struct ExplainedRun {
    const model::Board* board = nullptr;
    SimulationResult result;
    RunContext context;
    Evaluation evaluation;
    AmlNameLookup amlNames; // from the installed DSDT's GNVS fields
};
ExplainedRun RunAndEvaluate(const model::Board& board);
ExplainedRun Evaluated(const model::Board& board, SimulationResult result);

// The field that holds the byte at offset, explained; "" when offset is outside the area.
std::string ExplainNvs(const ExplainedRun& run, size_t offset);

// For a field that differs between two runs: on each side the run knows (a null side is a
// received folder, whose writers are not recorded), the writer whose write the run's record
// leaves in it, and why each writer that gave the other side its value did not give this one.
// Lines indented by four blanks, each side as "A:" or "B:".
std::string NvsWritersCompared(const NvsField& field, const ExplainedRun* a, const ExplainedRun* b);

// A renamed object: the AML name as stored, as installed, and where.
struct HiddenName {
    std::string stored, installed;
    size_t offset = 0;
};

// What the run did with one table and why, from the driver's record of it.
struct TableExplanation {
    std::string source;                // file1#3, preinstalled#0, xhci#5
    std::string signature, oemTableId; // as stored
    std::string installedId;           // the installed copy's OEM table id; "" when not installed
    bool read = true;                  // the walk reached the section
    bool installed = false;            // as the run shows it
    std::string file;                  // tables/ file of the installed copy
    uint32_t version = 0;              // the recorded mask (0: the driver decided nothing)
    std::string rule;                  // the recorded rule that decided, in words
    std::vector<std::string> reasons;  // the values it decided on
    std::vector<HiddenName> hidden;    // names the rename scan hid
    std::vector<std::string> patched;  // other changes: header fields, the GNVS region
    std::string fadtUpdate; // for a FADT: each field the End-of-DXE update changed, by its rule
};

// Every table of the board: the preinstalled ones, each section of the two storage files and
// the sections the board xHCI walk read.
std::vector<TableExplanation> ExplainTables(const ExplainedRun& run);
// The decisions for SIG or SIG:OEMTABLEID (either id, as stored or as installed).
std::vector<TableExplanation> FindTables(const ExplainedRun& run, const std::string& selector);
std::string TableExplanationText(const TableExplanation& decision);

} // namespace sim
