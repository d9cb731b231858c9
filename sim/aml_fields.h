// The GNVS region as the platform's own AML declares it: the operation region's address and
// length, and the named fields of every Field list over it (ACPI 6.5, 19.6.99 OperationRegion and
// 19.6.48 Field; encodings 20.2.5.2). A small bounded reader over the table's bytes, not an AML
// parser: it finds the region and its Field lists by their opcodes and reads nothing past the
// table's Length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/nvs_map.h"
#include "sim/simulation.h"

namespace sim {

struct AmlField {
    std::string name; // the NameSeg, "LIDS"
    uint64_t bitOffset = 0;
    uint64_t bitWidth = 0;
};

struct GnvsDeclaration {
    std::optional<uint64_t> address, length; // when the region's operands are integer constants
    std::vector<AmlField> fields;            // in declaration order
};

// The GNVS region and its fields in a DSDT (or SSDT); no fields when it declares none.
GnvsDeclaration ReadGnvsDeclaration(const std::vector<uint8_t>& table);

// The names of the fields that begin in the bytes [offset, offset + size), in bit order, joined
// with "/" ("LIDS"); "" when none does.
std::string AmlNamesIn(const std::vector<AmlField>& fields, size_t offset, size_t size);

// The field of that name, or nullptr.
const AmlField* FindAmlField(const std::vector<AmlField>& fields, const std::string& name);

// The NVS names of a table's GNVS fields, and of the first DSDT among installed tables; a lookup
// that names nothing when there is no such table or it declares no field.
AmlNameLookup NvsNamesOfTable(const std::vector<uint8_t>& table);
AmlNameLookup NvsNamesOf(const std::vector<TableOut>& tables);
// The GNVS fields of the first DSDT among installed tables.
std::vector<AmlField> NvsFieldsOf(const std::vector<TableOut>& tables);

} // namespace sim
