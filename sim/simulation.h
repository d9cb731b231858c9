// One run of the driver on a board: the entry point, then the End-of-DXE group, and everything
// the operating system would be handed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/acpi/acpi_state.h"
#include "driver/acpi/table_decision.h"
#include "driver/core/efi_types.h"
#include "model/board.h"
#include "model/run_record.h"
#include "model/warnings.h"

namespace sim {

struct TableOut {
    std::string file; // as acpixtract names it: dsdt.dat, ssdt1.dat, ...
    std::string signature, oemId, oemTableId;
    uint32_t length = 0;
    std::string source; // preinstalled#N, file1#N, file2#N, xhci#N
    std::vector<uint8_t> bytes;
    // Its place in the XSDT (and the RSDT) the table service builds; none for the FACS and the
    // DSDT, which the FADT names.
    std::optional<size_t> xsdtPlace;
};

struct SkippedTable {
    std::string source, signature, oemTableId;
    std::string reason; // the rule that left it out, or "install returned <status>"
};

struct VariableOut {
    std::string name, guid;
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};

struct Record {
    std::string name; // SystemConfig, ...
    std::vector<uint8_t> bytes;
};

struct SimulationResult {
    EFI_STATUS status = EFI_SUCCESS;
    std::optional<uint64_t> nvsAddress;
    std::vector<uint8_t> nvsAtEntry, nvsAtEnd; // empty when there is no NVS area
    std::vector<Record> records;
    std::vector<TableOut> installed;
    std::vector<SkippedTable> skipped;
    // What the driver recorded for each section it decided on, by source: the rule that gave
    // the version mask and the values it read.
    std::map<std::string, ::TableDecision> decisions;
    // What the driver noted of its NVS writes and the gates its writers read, in order.
    std::vector<model::RunRecord::NvsWrite> nvsWrites;
    std::vector<model::RunRecord::GateRead> gateReads;
    std::map<uint64_t, uint64_t> pcdReads; // each token the driver read, with its value
    bool pcdReadWithoutProtocol = false;   // the driver read a token and found no PCD protocol
    // The platform information record as the driver located it; nullopt when it found none.
    std::optional<std::vector<uint8_t>> platformInfo;
    size_t nvsWritesAtEntry = 0; // how many of the writes were made before the entry returned
    std::vector<VariableOut> variablesWritten;
    bool endOfDxeRan = false;
    std::optional<uint32_t> facsSignature;
    // What the End-of-DXE handler recorded of the signature (FacsSignatureOutcome).
    FacsSignatureOutcome facsSignatureOutcome = FacsSignatureOutcome::NotRun;
    std::vector<std::pair<uint64_t, uint32_t>> mmioWrites;
    size_t poolLeaks = 0, poolLeakBytes = 0;
    model::Warnings warnings;       // the board's, then the run's
    std::vector<std::string> trace; // every model call, when RunSettings::recordTrace
};

struct RunSettings {
    bool recordTrace = false; // keep every firmware and hardware call in SimulationResult::trace
};

SimulationResult RunBoard(const model::Board& board, const RunSettings& settings = {});

// A table's entry as the outputs list it, its file not yet named.
TableOut TableOutOf(std::vector<uint8_t> bytes, const std::string& source);
// acpixtract's names: the signature in lower case, numbered from 1 when it occurs more than once.
void NameTableFiles(std::vector<TableOut>& tables);

// Printable text of a fixed-width header field: trailing NULs dropped, other bytes outside
// printable ASCII shown as '?'.
std::string HeaderText(const uint8_t* bytes, size_t size);

} // namespace sim
