// The warnings of one run, from what the models recorded while the driver ran: the variables it
// asked for and did not get whole, the protocols the board leaves out and what the driver did
// without them, and the call whose failure ended the entry point.
#pragma once

#include <cstddef>
#include <string>

#include "model/board.h"
#include "model/firmware_model.h"
#include "model/warnings.h"
#include "sim/simulation.h"

namespace sim {

// entryLookups: how many of the firmware's lookups the entry point made (the rest are the
// End-of-DXE handler's). Reads result's status, tables and NVS area.
model::Warnings RunWarnings(const model::Board& board, const model::FirmwareModel& firmware,
                            size_t entryLookups, const SimulationResult& result);

// What the installed DSDT's patch found (a recorded DsdtPatchOutcome), as a clause: "its pass
// found no installed FADT ...".
std::string DsdtPatchText(uint64_t outcome);

// Why the End-of-DXE handler wrote no FACS hardware signature (a FacsSignatureOutcome other than
// Written), as a clause.
std::string FacsSignatureText(FacsSignatureOutcome outcome);

// "warnings: N" and one "  code: message" line for each, as the summary and explain print them.
std::string WarningsText(const model::Warnings& warnings);

} // namespace sim
