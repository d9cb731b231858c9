// The bytes that differ between two copies of a table, by what they are; diff prints them, and
// explain tells by them what the driver changed in an installed table.
#include "sim/table_changes.h"

#include <algorithm>
#include <optional>

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/acpi_layout.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/facs_layout.h"
#include "driver/acpi/fadt_layout.h"
#include "driver/acpi/hpet_layout.h"
#include "driver/acpi/madt_layout.h"
#include "driver/acpi/rename_rule_rows.h"
#include "sim/fadt_rules.h"

namespace sim {

namespace {

// The MADT interrupt controller structure that holds byte p (ACPI 6.5, 5.2.12), walked from the
// first structure by each one's own Length.
std::optional<ByteChange> MadtStructureAt(const std::vector<uint8_t>& table, size_t p) {
    // A structure length of 0 is what ends the walk: adding it to the position would repeat the
    // same structure for ever.
    size_t length = 0;
    for (size_t at = MADT_FIRST_STRUCTURE;
         (length = MadtStructureLength(ByteView(table.data(), table.size()), at)) != 0;
         at += length) {
        if (p < at + length) {
            uint8_t type = table[at + MADT_STRUCTURE_TYPE];
            std::string what =
                type == MADT_PROCESSOR_LOCAL_APIC
                    ? "Processor Local APIC structure"
                    : "interrupt controller structure of type " + std::to_string(type);
            return ByteChange{what, at, length};
        }
    }
    // Without a structure Classify goes on to its last line and reports the byte as plain "bytes".
    return std::nullopt;
}

} // namespace

// Always gives four characters: a position past the end reads as 0, and 0 shows as '?' like any
// other byte outside 0x20 to 0x7E. Classify can therefore compare the result with a signature
// without a size check of its own.
std::string Text4(const std::vector<uint8_t>& bytes, size_t offset) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t c = offset + i < bytes.size() ? bytes[offset + i] : 0;
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

namespace {

// AML allows a digit in a name but not as its first character.
bool NameChar(uint8_t c, bool first) {
    return (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Also answers for the bounds: a true result means that all four bytes lie inside the copy, which
// the comparison of the last three characters in Classify relies on.
bool IsName(const std::vector<uint8_t>& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!NameChar(bytes[offset + i], i == 0)) {
            return false;
        }
    }
    return true;
}

// Names the change that the differing byte p belongs to. The result covers the whole field, name
// or structure, so it can start before p and reach beyond it; ClassifyChanges uses its end to skip
// the rest. What no branch recognises comes back as one byte of "bytes".
ByteChange Classify(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    size_t p) {
    std::string signature = Text4(after.size() >= 4 ? after : before, 0);
    auto named = [](const AcpiField* f, const char* prefix) {
        return ByteChange{std::string(prefix) + f->Name, f->Offset, f->Width};
    };
    // Tested before the header branch because a FACS lacks the common ACPI header: its fields
    // start right after signature and length, and offsets below ACPI_HEADER_SIZE would otherwise
    // get header names.
    if (signature == "FACS") {
        if (const AcpiField* f = AcpiFieldAt(FACS_FIELDS, p)) {
            return named(f, "");
        }
    } else if (p < ACPI_HEADER_SIZE) {
        if (const AcpiField* f = AcpiFieldAt(ACPI_HEADER_FIELDS, p)) {
            return named(f, "header ");
        }
    } else if (signature == "FACP") {
        if (const AcpiField* f = AcpiFieldAt(FADT_FIELDS, p)) {
            return named(f, "");
        }
    } else if (signature == "HPET") {
        if (const AcpiField* f = AcpiFieldAt(HPET_FIELDS, p)) {
            return named(f, "");
        }
    } else if (signature == "APIC") {
        if (std::optional<ByteChange> structure = MadtStructureAt(after, p)) {
            return *structure;
        }
    } else if (signature == "DSDT" || signature == "SSDT") {
        // A hidden name: its first character changed between '_' and 'X', the rest kept.
        if (IsName(before, p) && IsName(after, p) &&
            std::equal(before.begin() + p + 1, before.begin() + p + 4, after.begin() + p + 1)) {
            return {"name " + Text4(before, p) + " -> " + Text4(after, p), p, 4};
        }
        // OperationRegion (GNVS, SystemMemory, DWordConst offset, WordConst length), as the
        // DSDT patch finds it: the name right after the opcode.
        constexpr size_t REGION_END = NVS_REGION_LENGTH + 2;
        // The region's name starts at or before p, at most REGION_END - 1 bytes back, so only
        // those starts are tried, cut off at the start of the table. q has to be at least 1
        // because the opcode is read from the byte before it.
        for (size_t q = p >= REGION_END - 1 ? p - (REGION_END - 1) : 0; q <= p; ++q) {
            if (q >= 1 && q + REGION_END <= after.size() && q + REGION_END <= before.size() &&
                Text4(after, q) == "GNVS" && after[q - 1] == rename_rows::OP_REGION_OP) {
                // Giving the start and width of the constant, not p, makes several changed bytes
                // of one value a single entry.
                if (p >= q + NVS_REGION_OFFSET && p < q + NVS_REGION_OFFSET + 4) {
                    return {"GNVS region offset", q + NVS_REGION_OFFSET, 4};
                }
                if (p >= q + NVS_REGION_LENGTH && p < q + NVS_REGION_LENGTH + 2) {
                    return {"GNVS region length", q + NVS_REGION_LENGTH, 2};
                }
            }
        }
    }
    return {"bytes", p, 1};
}

} // namespace

// Both copies are compared offset by offset, so the entries come in the order they are met and
// identical copies give an empty list.
std::vector<ByteChange> ClassifyChanges(const std::vector<uint8_t>& before,
                                        const std::vector<uint8_t>& after) {
    std::vector<ByteChange> changes;
    size_t common = std::min(before.size(), after.size());
    for (size_t p = 0; p < common; ++p) {
        if (before[p] == after[p]) {
            continue;
        }
        ByteChange change = Classify(before, after, p);
        // Unnamed bytes in a row grow one entry: differences at 50, 51 and 52 become offset 50,
        // size 3. An equal byte between them starts a new entry.
        if (change.what == "bytes" && !changes.empty() && changes.back().what == "bytes" &&
            changes.back().offset + changes.back().size == p) {
            changes.back().size += 1;
        } else {
            changes.push_back(change);
        }
        // Goes to the last byte of the change, and the loop's ++p steps past it. For a 4-byte
        // field at 36 first seen to differ at 37, p becomes 39 and the next byte looked at is 40.
        // The max keeps p from moving backwards, which could loop without end.
        p = std::max(p, change.offset + change.size - 1);
    }
    // The tail that only one copy has is not compared, just reported as one entry: 100 and 120
    // bytes give "length 100 -> 120" at offset 100, size 20.
    if (before.size() != after.size()) {
        changes.push_back(
            {"length " + std::to_string(before.size()) + " -> " + std::to_string(after.size()),
             common, std::max(before.size(), after.size()) - common});
    }
    return changes;
}

} // namespace sim
