#include "sim/madt_diff.h"

#include <map>
#include <set>

#include "driver/acpi/madt_layout.h"
#include "model/trace.h"
#include "sim/simulation.h"

namespace sim {

namespace {

using model::Hex;

// ACPI 6.5, 5.2.12.2 to 5.2.12.13, tables 5.22 to 5.34: the interrupt controller structures an
// x86 MADT holds, their fields (offsets from the structure's first byte) and the field whose value
// names the structure among those of its type. A structure of another type is named by its place
// among those of its type.
struct MadtStructureLayout {
    uint8_t type;
    const char* name;
    const char* idField; // null: by place
    std::vector<AcpiField> fields;
};
const MadtStructureLayout MADT_STRUCTURES[] = {
    {0,
     "Processor Local APIC",
     "APIC ID",
     {{2, 1, "ACPI Processor UID"}, {3, 1, "APIC ID"}, {4, 4, "Flags"}}},
    {1,
     "I/O APIC",
     "I/O APIC ID",
     {{2, 1, "I/O APIC ID"},
      {3, 1, "Reserved"},
      {4, 4, "I/O APIC Address"},
      {8, 4, "Global System Interrupt Base"}}},
    {2,
     "Interrupt Source Override",
     "Source",
     {{2, 1, "Bus"}, {3, 1, "Source"}, {4, 4, "Global System Interrupt"}, {8, 2, "Flags"}}},
    {3,
     "NMI Source",
     "Global System Interrupt",
     {{2, 2, "Flags"}, {4, 4, "Global System Interrupt"}}},
    {4,
     "Local APIC NMI",
     "ACPI Processor UID",
     {{2, 1, "ACPI Processor UID"}, {3, 2, "Flags"}, {5, 1, "Local APIC LINT#"}}},
    {5, "Local APIC Address Override", nullptr, {{2, 2, "Reserved"}, {4, 8, "Local APIC Address"}}},
    {9,
     "Processor Local x2APIC",
     "X2APIC ID",
     {{2, 2, "Reserved"}, {4, 4, "X2APIC ID"}, {8, 4, "Flags"}, {12, 4, "ACPI Processor UID"}}},
    {10,
     "Local x2APIC NMI",
     "ACPI Processor UID",
     {{2, 2, "Flags"}, {4, 4, "ACPI Processor UID"}, {8, 1, "Local x2APIC LINT#"}}},
};

const MadtStructureLayout* LayoutOf(uint8_t type) {
    for (const MadtStructureLayout& layout : MADT_STRUCTURES) {
        if (layout.type == type) {
            return &layout;
        }
    }
    return nullptr;
}

uint64_t Value(const uint8_t* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// One structure as the walk finds it, with the name that pairs it.
struct Structure {
    size_t offset = 0, length = 0;
    uint8_t type = 0;
    std::string key; // "Processor Local APIC APIC ID 0x2", "type 14 #0"
};

// Structures of one type pair by the value of their id field; those that share one (the 0xFF
// APIC ID of a slot without a processor), and those of a type without an id, by their place.
std::vector<Structure> Structures(const std::vector<uint8_t>& madt) {
    std::vector<Structure> found;
    std::map<std::string, size_t> seen;
    size_t length = 0;
    for (size_t at = MADT_FIRST_STRUCTURE;
         (length = MadtStructureLength(ByteView(madt.data(), madt.size()), at)) != 0;
         at += length) {
        Structure s{at, length, madt[at + MADT_STRUCTURE_TYPE], ""};
        const MadtStructureLayout* layout = LayoutOf(s.type);
        s.key = layout != nullptr ? layout->name : "structure of type " + std::to_string(s.type);
        if (layout != nullptr && layout->idField != nullptr) {
            for (const AcpiField& f : layout->fields) {
                if (std::string(f.Name) == layout->idField && f.Offset + f.Width <= length) {
                    s.key += " " + std::string(f.Name) + " " +
                             Hex(Value(madt.data() + at + f.Offset, f.Width));
                }
            }
        }
        size_t place = seen[s.key]++;
        s.key += place == 0 ? "" : " #" + std::to_string(place + 1);
        found.push_back(s);
    }
    return found;
}

// The fields of a table's own layout that differ: "    Flags at 0x28: 0x1 -> 0x0".
template <typename Fields>
std::string FieldChanges(const std::vector<uint8_t>& a, size_t atA, const std::vector<uint8_t>& b,
                         size_t atB, size_t sizeA, size_t sizeB, const Fields& fields,
                         const std::string& prefix) {
    std::string text;
    for (const AcpiField& f : fields) {
        bool inA = f.Offset + f.Width <= sizeA, inB = f.Offset + f.Width <= sizeB;
        if (!inA || !inB) {
            if (inA != inB) {
                text += "    " + prefix + f.Name + ": only " + (inA ? "A" : "B") + " holds it\n";
            }
            continue;
        }
        uint64_t va = Value(a.data() + atA + f.Offset, f.Width);
        uint64_t vb = Value(b.data() + atB + f.Offset, f.Width);
        if (va != vb) {
            text += "    " + prefix + f.Name + ": " + Hex(va) + " -> " + Hex(vb) + "\n";
        }
    }
    return text;
}

std::string Order(const std::vector<Structure>& structures, uint8_t type,
                  const std::vector<uint8_t>& madt) {
    std::string ids;
    for (const Structure& s : structures) {
        if (s.type == type && s.length > MADT_LOCAL_APIC_ID) {
            ids += (ids.empty() ? "" : ", ") + Hex(madt[s.offset + MADT_LOCAL_APIC_ID]);
        }
    }
    return ids;
}

} // namespace

std::string MadtChanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::string text;
    for (const AcpiField& f : ACPI_HEADER_FIELDS) {
        if (f.Offset + f.Width <= a.size() && f.Offset + f.Width <= b.size() &&
            !std::equal(a.begin() + f.Offset, a.begin() + f.Offset + f.Width,
                        b.begin() + f.Offset)) {
            bool textField = f.Offset == ACPI_HEADER_SIGNATURE || f.Offset == ACPI_HEADER_OEM_ID ||
                             f.Offset == ACPI_HEADER_OEM_TABLE_ID ||
                             f.Offset == ACPI_HEADER_CREATOR_ID;
            auto value = [&](const std::vector<uint8_t>& t) {
                return textField ? "\"" + HeaderText(t.data() + f.Offset, f.Width) + "\""
                                 : Hex(Value(t.data() + f.Offset, f.Width));
            };
            text += "    header " + std::string(f.Name) + " at " + Hex(f.Offset) + ": " + value(a) +
                    " -> " + value(b) + "\n";
        }
    }
    text += FieldChanges(a, 0, b, 0, a.size(), b.size(), MADT_FIELDS, "");

    std::vector<Structure> inA = Structures(a), inB = Structures(b);
    std::set<size_t> pairedB;
    for (const Structure& sa : inA) {
        const Structure* sb = nullptr;
        for (size_t i = 0; i < inB.size() && sb == nullptr; ++i) {
            if (pairedB.count(i) == 0 && inB[i].key == sa.key) {
                pairedB.insert(i);
                sb = &inB[i];
            }
        }
        if (sb == nullptr) {
            text += "    in A only: " + sa.key + " at " + Hex(sa.offset) + "\n";
            continue;
        }
        std::string where = sa.offset == sb->offset
                                ? " at " + Hex(sa.offset)
                                : " (A at " + Hex(sa.offset) + ", B at " + Hex(sb->offset) + ")";
        const MadtStructureLayout* layout = LayoutOf(sa.type);
        std::string changes;
        if (sa.length != sb->length) {
            changes += "    " + sa.key + where + ": Length " + Hex(sa.length) + " -> " +
                       Hex(sb->length) + "\n";
        }
        if (layout != nullptr) {
            changes += FieldChanges(a, sa.offset, b, sb->offset, sa.length, sb->length,
                                    layout->fields, sa.key + where + ": ");
        } else if (!std::equal(a.begin() + sa.offset, a.begin() + sa.offset + sa.length,
                               b.begin() + sb->offset, b.begin() + sb->offset + sb->length)) {
            changes += "    " + sa.key + where + ": its bytes differ\n";
        }
        text += changes;
    }
    for (size_t i = 0; i < inB.size(); ++i) {
        if (pairedB.count(i) == 0) {
            text += "    in B only: " + inB[i].key + " at " + Hex(inB[i].offset) + "\n";
        }
    }
    // The order of the processors is what the driver's ordering decides (the first is the boot
    // processor): told by APIC ID when it differs.
    std::string orderA = Order(inA, MADT_PROCESSOR_LOCAL_APIC, a);
    std::string orderB = Order(inB, MADT_PROCESSOR_LOCAL_APIC, b);
    if (orderA != orderB) {
        text += "    Processor Local APIC order by APIC ID: " + orderA + " -> " + orderB + "\n";
    }
    return text;
}

} // namespace sim
