/*
 * Turns what the models recorded during a run into warnings, each a code and a message.
 * RunWarnings calls one helper per kind of trouble, and all of them append to the same list, so
 * the order of the calls is the order in which a reader sees the warnings. The helpers take
 * lookups, section reads and variable reads from the firmware model and the installed tables from
 * the result. That result must therefore already hold its status, its tables with their file
 * names, and the outcome of the FACS signature. The functions that put an outcome into words
 * return clauses, which callers join to a sentence of their own.
 */
#include "sim/run_warnings.h"

#include "model/one_line.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "model/efi_names.h"
#include "model/efivarfs.h"

namespace sim {

namespace {

using model::ProtocolDatabase;
using model::VariableStore;

// Adds quotation marks and escapes nothing; WarningsText escapes the whole message when it is
// printed.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The opening of a message, without closing punctuation, so that callers can go on with "; the
// board's holds ...".
std::string VariableWarningText(const VariableStore::VariableRead& read) {
    return "the driver asked for the variable " + Quoted(read.name) + " " +
           model::GuidText(read.guid) + " as " + std::to_string(read.askedSize) + " bytes";
}

// Compares the size the driver asked for with the size the board stores. Equal sizes give no
// warning, and neither does a smaller variable whose read failed.
void VariableWarnings(const model::FirmwareModel& firmware, model::Warnings& out) {
    // A variable read the same way more than once ("Setup" is read three times) warns once.
    std::set<std::tuple<std::string, std::string, size_t, size_t, EFI_STATUS>> seen;
    // Variables the board leaves out warn together, in the order the driver asked for them.
    std::string notFound;
    size_t notFoundCount = 0;
    for (const VariableStore::VariableRead& read : firmware.VariableReads()) {
        // SIZE_MAX stands for "not stored" in the duplicate key only. The size comparisons below
        // never see it, because the branch for a missing variable comes first.
        size_t stored = read.storedSize.value_or(SIZE_MAX);
        // The insert fails when the same key was seen before. Sizes and status are part of the
        // key, so a second read of one variable with another buffer size is reported separately.
        if (!seen.insert(
                     {read.name, model::GuidText(read.guid), read.askedSize, stored, read.status})
                 .second) {
            continue;
        }
        std::string asked = VariableWarningText(read);
        // A missing variable only adds to the shared list here, as in "A" (8 bytes), "B" (16
        // bytes); the warning itself is pushed after the loop.
        if (!read.storedSize) {
            notFound += (notFound.empty() ? "" : ", ") + Quoted(read.name) + " (" +
                        std::to_string(read.askedSize) + " bytes)";
            ++notFoundCount;
        } else if (stored == read.askedSize + model::EFIVARFS_ATTRIBUTES_SIZE &&
                   EFI_ERROR(read.status)) {
            // This case has to be tested before the general "larger" one, which would match it too
            // and lose the hint. Example: 4174 bytes asked and 4178 stored differ by exactly the
            // attributes in front of the data.
            out.push_back({model::WARN_VARIABLE_EFIVARFS,
                           asked + "; the board's holds " + std::to_string(stored) +
                               ", 4 bytes more, as a Linux efivarfs file does (its attributes "
                               "first): GetVariable returned " +
                               model::StatusName(read.status) +
                               " and the driver refused it; give an efivarfs file "
                               "\"efivarfs\": true"});
        } else if (stored > read.askedSize) {
            // Any other excess ends up here, for instance 5000 bytes stored for 4174 asked.
            // GetVariable answers a buffer that is too small with an error and no data.
            out.push_back({model::WARN_VARIABLE_REFUSED,
                           asked + "; the board's holds " + std::to_string(stored) +
                               ": GetVariable returned " + model::StatusName(read.status) +
                               " and the driver refused it"});
        } else if (stored < read.askedSize && !EFI_ERROR(read.status)) {
            // Reached only with stored below askedSize, so the subtraction cannot wrap: 4174 asked
            // and 4000 stored leave 174 bytes without a value.
            out.push_back({model::WARN_VARIABLE_SHORT,
                           asked + "; the board's holds only " + std::to_string(stored) +
                               ": the driver got no value for the other " +
                               std::to_string(read.askedSize - stored) + " bytes"});
        }
    }
    // Pushed after the loop, so it follows the warnings about sizes, whatever the order of the
    // reads.
    if (notFoundCount > 0) {
        out.push_back(
            {model::WARN_VARIABLE_NOT_FOUND,
             "the driver asked for " +
                 (notFoundCount == 1 ? std::string("a variable")
                                     : std::to_string(notFoundCount) + " variables") +
                 " that the board does not have (GetVariable returned NOT_FOUND): " + notFound});
    }
}

// The protocols a board may leave out, and the step of the driver that asks for each.
struct ProtocolUse {
    const char* kind; // as "missing" names it
    const char* name;
    // Placed after both "before" and "which cut short", so it must be a noun phrase that fits
    // either sentence.
    const char* step;
};
// The rows set the order of the warnings. A kind must be spelled both as in the board's "missing"
// list and as GuidName returns it; with a different spelling, failed lookups would not be counted
// and the warning would say the driver never asked.
const ProtocolUse PROTOCOL_USES[] = {
    {"mp_services", "the MP services protocol", "the processor count the entry needs first"},
    {"acpi_table", "the ACPI Table protocol", "the table installation"},
    {"acpi_sdt", "the ACPI SDT protocol", "the installed DSDT's patch and the FADT update"},
    {"pcd", "the PCD protocol", "every PCD read"},
    {"cpu_io2", "the CPU IO2 protocol", "the Super-I/O probe"},
    {"fv", "the firmware volume protocol", "the storage-file walk"},
};

// What the run shows of the steps that need the tables: how many sections the storage walks read
// and how many tables the driver installed.
std::string TableFacts(const model::FirmwareModel& firmware, const SimulationResult& result) {
    size_t installed = 0;
    for (const TableOut& t : result.installed) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test: a
        // source such as "preinstalled#0" adds nothing to the count.
        installed += t.source.rfind("preinstalled#", 0) == 0 ? 0 : 1;
    }
    return "the run read " + std::to_string(firmware.SectionsRead().size()) +
           " storage sections and the driver installed " + std::to_string(installed) + " tables";
}

std::string LookupText(const ProtocolDatabase::Lookup& lookup) {
    return std::string(lookup.call) + " " + model::GuidName(lookup.guid) + " returned " +
           model::StatusName(lookup.status);
}

// Walks the table of protocols and not the board's list, so a kind listed twice in "missing" still
// warns once.
void ProtocolWarnings(const model::Board& board, const model::FirmwareModel& firmware,
                      const SimulationResult& result, model::Warnings& out) {
    const std::vector<ProtocolDatabase::Lookup>& lookups = firmware.Lookups();
    for (const ProtocolUse& use : PROTOCOL_USES) {
        if (std::find(board.missing.begin(), board.missing.end(), use.kind) ==
            board.missing.end()) {
            continue;
        }
        std::string head =
            std::string(use.name) + " is missing (\"missing\": [\"" + use.kind + "\"])";
        size_t failed = 0;
        const ProtocolDatabase::Lookup* first = nullptr;
        for (const ProtocolDatabase::Lookup& lookup : lookups) {
            // Successful lookups are passed over; only failures say that the driver felt the
            // protocol's absence.
            if (model::GuidName(lookup.guid) == use.kind && EFI_ERROR(lookup.status)) {
                // Keeps the first failure for the message while failed counts them all. The
                // pointer refers into the model's own list, which does not change during this
                // function.
                first = first == nullptr ? &lookup : first;
                ++failed;
            }
        }
        // With the protocol left out, no failed lookup is read as no lookup at all: the entry
        // ended before it came to this step.
        if (first == nullptr) {
            out.push_back({model::WARN_PROTOCOL_MISSING,
                           head + ": the driver never asked for it; the entry returned " +
                               model::StatusName(result.status) + " before " + use.step});
            continue;
        }
        // The count is shown only for repeats: one failure gives just the call and its status,
        // three add " (3 times)".
        out.push_back({model::WARN_PROTOCOL_MISSING,
                       head + ": " + LookupText(*first) +
                           (failed > 1 ? " (" + std::to_string(failed) + " times)" : "") +
                           ", which cut short " + use.step + ": " + TableFacts(firmware, result)});
    }
}

// The board setting behind a lookup that failed, for the message.
std::string BoardSetting(const model::Board& board, const ProtocolDatabase::Lookup& lookup) {
    std::string kind = model::GuidName(lookup.guid);
    // The HOB list is switched off by a flag of its own and not through "missing", so it needs its
    // own test and wording.
    if (kind == "hob_list" && !board.hobList) {
        return " (the board has \"hob\": {\"list\": false})";
    }
    if (std::find(board.missing.begin(), board.missing.end(), kind) != board.missing.end()) {
        return " (the board has \"missing\": [\"" + kind + "\"])";
    }
    // An empty text leaves the sentence as it is when no board setting explains the failure.
    return "";
}

// Names the last lookup that failed before the entry returned as the likely cause, then adds how
// far the run got: NVS area, sections read, tables installed and the End-of-DXE handler.
void EntryWarning(const model::Board& board, const model::FirmwareModel& firmware,
                  size_t entryLookups, const SimulationResult& result, model::Warnings& out) {
    if (!EFI_ERROR(result.status)) {
        return;
    }
    const std::vector<ProtocolDatabase::Lookup>& lookups = firmware.Lookups();
    const ProtocolDatabase::Lookup* last = nullptr;
    // Lookups from entryLookups onwards were made after the entry returned and cannot explain its
    // status. The min keeps the index inside the list.
    for (size_t i = 0; i < std::min(entryLookups, lookups.size()); ++i) {
        // There is no break, so a later failure replaces an earlier one. With failed, good, failed
        // and entryLookups 2, the third is out of reach and the first is reported.
        last = EFI_ERROR(lookups[i].status) ? &lookups[i] : last;
    }
    std::string head = "the entry returned " + model::StatusName(result.status);
    std::string facts =
        std::string(result.nvsAddress ? "the NVS area was allocated" : "there is no NVS area") +
        ", " + TableFacts(firmware, result) + ", and the End-of-DXE handler " +
        (result.endOfDxeRan ? "ran" : "was not registered");
    // last is dereferenced only in the second branch; an entry can fail for a reason other than a
    // lookup, and then the message says so.
    out.push_back({model::WARN_ENTRY_FAILED,
                   last == nullptr ? head + " although no lookup failed before it: " + facts
                                   : head + " after " + LookupText(*last) +
                                         BoardSetting(board, *last) + ": " + facts});
}

// An installed DSDT the driver did not patch keeps its stored GNVS region and names: the patch
// runs in a storage DSDT's pass, and finds the DSDT through the installed FADT.
void DsdtWarnings(const model::FirmwareModel& firmware, const SimulationResult& result,
                  model::Warnings& out) {
    // Takes the first DSDT in install order; further ones are left to SecondTableWarnings.
    const TableOut* dsdt = nullptr;
    for (const TableOut& t : result.installed) {
        dsdt = dsdt == nullptr && t.signature == "DSDT" ? &t : dsdt;
    }
    // Neither case is lost: a failed entry has its own warning, and a successful run without a
    // DSDT gets NoDsdtWarning.
    if (dsdt == nullptr || EFI_ERROR(result.status)) {
        return;
    }
    auto keeps = [&](bool names) {
        return "the installed DSDT (" + dsdt->source + ") keeps the GNVS region" +
               (names ? " and the names" : "") + " it was installed with: ";
    };
    // Records that some storage DSDT had its pass, whatever came of it; the warning after the loop
    // is only for runs where none did.
    bool pass = false;
    for (const model::FirmwareModel::SectionRead& read : firmware.SectionsRead()) {
        if (!read.decision || read.decision->Rule != TableRule::StorageDsdt) {
            continue;
        }
        pass = true;
        const DecisionInput* patch =
            FindDecisionInput(*read.decision, DecisionInputKind::DsdtPatch);
        // A pass that recorded no patch outcome gives no warning here. It has still set pass, so
        // the warning after the loop stays silent as well.
        if (patch == nullptr || patch->Value == static_cast<UINT64>(DsdtPatchOutcome::Patched)) {
            continue;
        }
        // A pass that scanned the DSDT but found no region to fix did hide what its rules hid:
        // only the region is left as it was installed.
        bool namesKept = patch->Value != static_cast<UINT64>(DsdtPatchOutcome::NoNvsRegion);
        // Inside the loop, so each storage DSDT whose patch fell short gets its own warning with
        // its source.
        out.push_back({model::WARN_DSDT_NOT_PATCHED,
                       keeps(namesKept) + "the storage DSDT (" + read.source +
                           ") is the one that patches it, and " + DsdtPatchText(patch->Value)});
    }
    if (!pass) {
        out.push_back({model::WARN_DSDT_NOT_PATCHED,
                       keeps(true) + "no storage file holds a DSDT, and only a storage DSDT's pass "
                                     "patches the installed one"});
    }
}

// The tables an operating system expects one of (ACPI 6.5, 5.2.9, 5.2.10, 5.2.11.1, 5.2.12): a
// second one installed beside the first is one the OS may never read, or read instead.
const char* const SINGLE_TABLES[] = {"FACP", "FACS", "DSDT", "APIC"};

// Counts by signature over all installed tables, those the board installed beforehand included.
// The messages quote t.file, so NameTableFiles must have run; it numbers repeated signatures, as
// in dsdt1.dat and dsdt2.dat.
void SecondTableWarnings(const SimulationResult& result, model::Warnings& out) {
    for (const char* signature : SINGLE_TABLES) {
        std::string sources;
        size_t count = 0;
        for (const TableOut& t : result.installed) {
            if (t.signature == signature) {
                // The increment yields the old count, so the first source gets no comma in front.
                sources += (count++ == 0 ? "" : ", ") + t.source + " (" + t.file + ")";
            }
        }
        if (count > 1) {
            out.push_back({model::WARN_SECOND_TABLE,
                           std::string(signature) + " is installed " + std::to_string(count) +
                               " times: " + sources +
                               "; the operating system expects one and uses one only (a board "
                               "of firmware that refuses a second one sets \"single_instance\")"});
        }
    }
}

// Without a DSDT the operating system has no namespace to load (Linux stops at "Could not acquire
// table length at 0000000000000000"). The driver installs no DSDT of its own: it patches the one
// the platform installed before it.
void NoDsdtWarning(const model::FirmwareModel& firmware, const SimulationResult& result,
                   model::Warnings& out) {
    for (const TableOut& t : result.installed) {
        if (t.signature == "DSDT") {
            return;
        }
    }
    // The DSDTs found in storage only choose the end of the message: either none is stored, or the
    // stored ones are named and said to patch but not to install.
    std::string stored;
    for (const model::FirmwareModel::SectionRead& read : firmware.SectionsRead()) {
        if (read.decision && read.decision->Rule == TableRule::StorageDsdt) {
            stored += (stored.empty() ? "" : ", ") + read.source;
        }
    }
    out.push_back({model::WARN_NO_DSDT,
                   "the operating system would find no DSDT: none was installed before the "
                   "driver ran (the board's \"acpi\" tables hold none), and the driver never "
                   "installs a stored DSDT" +
                       (stored.empty()
                            ? std::string(" (no storage file holds one)")
                            : " (the storage DSDT " + stored + " only patches an installed one)")});
}

// The FADT the operating system reads (ACPI 6.5, 5.2.9): FIRMWARE_CTRL at 36 and X_FIRMWARE_CTRL
// at 132 name the FACS, DSDT at 40 and X_DSDT at 140 the DSDT; a field past the table's Length
// is absent.
struct FadtAddress {
    const char* table;
    // Byte offsets from the start of the table.
    size_t offset32, offset64;
};
constexpr FadtAddress FADT_ADDRESSES[] = {{"FACS", 36, 132}, {"DSDT", 40, 140}};

// Checks each installed FADT, so a second one is examined too.
void FadtAddressWarnings(const SimulationResult& result, model::Warnings& out) {
    for (const TableOut& t : result.installed) {
        if (t.signature != "FACP") {
            continue;
        }
        for (const FadtAddress& a : FADT_ADDRESSES) {
            // A field that does not fit wholly inside the table reads as 0. In a FADT of 116 bytes
            // the field at 132 would end at 140, so only the 32-bit address can name the FACS
            // there.
            auto field = [&](size_t offset, size_t width) -> uint64_t {
                return offset + width <= t.bytes.size() ? ReadWidth(t.bytes.data(), offset, width)
                                                        : 0;
            };
            // One address that is not zero is enough; the warning needs both to be 0 or absent.
            if (field(a.offset32, 4) == 0 && field(a.offset64, 8) == 0) {
                out.push_back({model::WARN_FADT_ADDRESS_ZERO,
                               "the FADT (" + t.source + ", " + t.file + ") names no " + a.table +
                                   ": its 32- and 64-bit " + a.table + " addresses are 0"});
            }
        }
    }
}

} // namespace

// Takes the plain number that a decision input stores. A value that matches no case falls out of
// the switch and is reported as a number.
std::string DsdtPatchText(uint64_t outcome) {
    switch (static_cast<DsdtPatchOutcome>(outcome)) {
    case DsdtPatchOutcome::Patched:
        return "its pass patched the installed DSDT in place";
    case DsdtPatchOutcome::NoFadt:
        return "its pass found no installed FADT to name the installed DSDT, so no DSDT was "
               "patched";
    case DsdtPatchOutcome::NoDsdtAddress:
        return "its pass found the FADT's DSDT field 0 (or the FADT too short to hold it), so no "
               "DSDT was patched";
    case DsdtPatchOutcome::NotADsdt:
        return "its pass found no installed DSDT at the FADT's DSDT address, so no DSDT was "
               "patched";
    case DsdtPatchOutcome::NoNvsRegion:
        // The DSDT was changed in this case too, which is why DsdtWarnings does not claim here
        // that the names were kept.
        return "its pass patched the installed DSDT in place but found in it no OperationRegion "
               "(GNVS, SystemMemory, DWordConst, WordConst), so no region points at the NVS area";
    }
    return "its pass recorded outcome " + std::to_string(outcome);
}

// Each clause is written to follow "the FACS hardware signature was not written: ". Written has a
// text as well, though RunWarnings never asks for it.
std::string FacsSignatureText(FacsSignatureOutcome outcome) {
    switch (outcome) {
    case FacsSignatureOutcome::NotRun:
        return "the End-of-DXE handler did not run";
    case FacsSignatureOutcome::Written:
        return "the End-of-DXE handler wrote it";
    case FacsSignatureOutcome::NoPciIoHandles:
        return "LocateHandleBuffer found no PCI I/O handle (the board's \"pci_io\" list)";
    case FacsSignatureOutcome::NoBuffer:
        return "the pool buffer of the signature's entries could not be allocated";
    case FacsSignatureOutcome::NoFadt:
        return "no FADT could be copied (none installed, or no ACPI SDT protocol)";
    case FacsSignatureOutcome::NoDsdtAddress:
        return "the FADT is too short to hold the DSDT address the signature covers";
    case FacsSignatureOutcome::NoFacs:
        return "the FADT's FIRMWARE_CTRL and X_FIRMWARE_CTRL name no FACS of a sound Length";
    case FacsSignatureOutcome::CrcFailed:
        return "CalculateCrc32 failed, so the old signature was kept";
    }
    return "the handler recorded outcome " + std::to_string(static_cast<unsigned>(outcome));
}

// The count line is there even for an empty list, which gives just "warnings: 0".
std::string WarningsText(const model::Warnings& warnings) {
    std::string text = "warnings: " + std::to_string(warnings.size()) + "\n";
    for (const model::Warning& w : warnings) {
        // A message may hold names from received files; it is shown as one line, escaped.
        text += "  " + w.code + ": " + model::OneLine(w.message) + "\n";
    }
    return text;
}

model::Warnings RunWarnings(const model::Board& board, const model::FirmwareModel& firmware,
                            size_t entryLookups, const SimulationResult& result) {
    model::Warnings warnings;
    EntryWarning(board, firmware, entryLookups, result, warnings);
    ProtocolWarnings(board, firmware, result, warnings);
    DsdtWarnings(firmware, result, warnings);
    SecondTableWarnings(result, warnings);
    // After a failed entry, absent tables and empty addresses would follow from the early return
    // that EntryWarning already reports, so these checks need a successful status.
    if (!EFI_ERROR(result.status)) {
        NoDsdtWarning(firmware, result, warnings);
        FadtAddressWarnings(result, warnings);
    }
    // On a successful entry every outcome but Written is reported, including NotRun, where the
    // End-of-DXE handler did not run.
    if (result.facsSignatureOutcome != FacsSignatureOutcome::Written && !EFI_ERROR(result.status)) {
        warnings.push_back(
            {model::WARN_FACS_NOT_SIGNED, "the FACS hardware signature was not written: " +
                                              FacsSignatureText(result.facsSignatureOutcome)});
    }
    // Runs whatever the status, since a refused or missing variable matters to a failed entry as
    // well.
    VariableWarnings(firmware, warnings);
    return warnings;
}

} // namespace sim
