/*
 * Finds the GNVS operation region and the fields declared over it by scanning a table's raw bytes,
 * then answers which field names start in a given byte range. ReadGnvsDeclaration is no full AML
 * parser: it tries every place where the right opcode bytes stand and relies on AmlReader's
 * checked reads to reject chance matches. The lookup functions returned to callers own their copy
 * of the fields, so the table may go away afterwards.
 */
#include "sim/aml_fields.h"

#include <algorithm>
#include <memory>

#include "driver/acpi/acpi_header.h"
#include "driver/core/bytes.h"

namespace sim {

namespace {

constexpr uint8_t EXT_OP_PREFIX = 0x5B;
constexpr uint8_t OP_REGION_OP = 0x80;
constexpr uint8_t FIELD_OP = 0x81;
constexpr uint8_t ROOT_CHAR = 0x5C, PARENT_PREFIX_CHAR = 0x5E;
constexpr uint8_t DUAL_NAME_PREFIX = 0x2E, MULTI_NAME_PREFIX = 0x2F, NULL_NAME = 0x00;
// Compared with what Read32 gives for a NameSeg, so both must pack the four characters in the same
// order.
constexpr uint32_t GNVS = FourCc("GNVS");

// Reads forward through the table's bytes; every read is checked against the end.
class AmlReader {
public:
    // Keeps a reference, so the table must outlive the reader. The end is clamped to the real
    // size, whatever length the table claims. After a failed read the position may already have
    // moved, so callers give up on that reader.
    AmlReader(const std::vector<uint8_t>& bytes, size_t at, size_t end)
        : bytes_(bytes), at_(at), end_(std::min(end, bytes.size())) {}

    bool Byte(uint8_t& value) {
        if (at_ >= end_) {
            return false;
        }
        value = bytes_[at_++];
        return true;
    }
    // PkgLength (20.2.4): the lead byte's top two bits count the bytes that follow.
    bool PkgLength(uint64_t& length) {
        uint8_t lead = 0;
        if (!Byte(lead)) {
            return false;
        }
        size_t follow = lead >> 6;
        // A lone lead byte gives six bits; otherwise it gives only its low four, and the following
        // bytes add eight each from bit 4 up. 44 06 reads as 4 | 6 << 4, which is 100.
        length = follow == 0 ? lead & 0x3F : lead & 0x0F;
        for (size_t i = 0; i < follow; ++i) {
            uint8_t b = 0;
            if (!Byte(b)) {
                return false;
            }
            length |= static_cast<uint64_t>(b) << (4 + 8 * i);
        }
        return true;
    }
    // A NameString (20.2.2); gives its last NameSeg.
    bool NameString(uint32_t& lastSeg) {
        uint8_t b = 0;
        if (!Byte(b)) {
            return false;
        }
        while (b == ROOT_CHAR || b == PARENT_PREFIX_CHAR) {
            if (!Byte(b)) {
                return false;
            }
        }
        size_t segments = 1;
        // A null name has no NameSeg, so there is nothing to compare and the read counts as
        // failed.
        if (b == NULL_NAME) {
            return false;
        }
        if (b == DUAL_NAME_PREFIX) {
            segments = 2;
        } else if (b == MULTI_NAME_PREFIX) {
            if (!Byte(b)) {
                return false;
            }
            // The count byte may be zero; the loop then reads nothing and the final test returns
            // false, leaving lastSeg as it was.
            segments = b;
        } else {
            --at_; // the first byte of the only NameSeg
        }
        for (size_t i = 0; i < segments; ++i) {
            if (at_ + 4 > end_) {
                return false;
            }
            lastSeg = Read32(bytes_.data(), at_);
            at_ += 4;
        }
        return segments > 0;
    }
    // An integer constant (20.2.3): ZeroOp, OneOp, OnesOp or a Byte/Word/DWord/QWord prefix.
    bool Integer(uint64_t& value) {
        uint8_t op = 0;
        if (!Byte(op)) {
            return false;
        }
        // Size 0 means the opcode itself is the value: 0, 1 or all ones. Any other byte, such as
        // the start of a name or an expression, returns false, so only constants are accepted.
        size_t size = op == 0x0A ? 1 : op == 0x0B ? 2 : op == 0x0C ? 4 : op == 0x0E ? 8 : 0;
        if (size == 0) {
            value = op == 0x00 ? 0 : op == 0x01 ? 1 : ~0ull;
            return op == 0x00 || op == 0x01 || op == 0xFF;
        }
        if (at_ + size > end_) {
            return false;
        }
        value = ReadWidth(bytes_.data(), at_, size);
        at_ += size;
        return true;
    }
    size_t At() const { return at_; }
    size_t End() const { return end_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_, end_;
};

bool IsNameChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The named fields of one Field list whose region is GNVS; false when the bytes are not one.
bool ReadGnvsFieldList(const std::vector<uint8_t>& table, size_t at, size_t end,
                       std::vector<AmlField>& fields) {
    // Here at is the position of the PkgLength itself. That length counts its own bytes, so the
    // list ends at at + length and not at the reader's position plus length.
    AmlReader reader(table, at, end);
    uint64_t length = 0;
    uint32_t region = 0;
    uint8_t flags = 0;
    if (!reader.PkgLength(length) || at + length > reader.End() || length == 0) {
        return false;
    }
    AmlReader list(table, reader.At(), at + length);
    // Only the last NameSeg is compared, so \GNVS and GNVS both match.
    if (!list.NameString(region) || region != GNVS || !list.Byte(flags)) {
        return false;
    }
    // Collected apart, so a list that breaks off halfway adds nothing to the caller's fields.
    std::vector<AmlField> found;
    // The running position in bits from the start of the region. After a gap of 16 bits, a field 8
    // bits wide is recorded at bit 16 and the next one starts at 24.
    uint64_t bit = 0;
    while (list.At() < list.End()) {
        uint8_t lead = 0;
        list.Byte(lead);
        uint64_t width = 0;
        uint8_t skip = 0;
        if (lead == 0x00) { // ReservedField: Offset() and unnamed gaps
            if (!list.PkgLength(width)) {
                return false;
            }
            bit += width;
        } else if (lead == 0x01) { // AccessField: AccessType, AccessAttrib
            if (!list.Byte(skip) || !list.Byte(skip)) {
                return false;
            }
        } else if (lead == 0x03) { // ExtendedAccessField: AccessType, attribute, length
            if (!list.Byte(skip) || !list.Byte(skip) || !list.Byte(skip)) {
                return false;
            }
        } else if (IsNameChar(lead) && list.At() + 3 <= list.End()) {
            std::string name(1, static_cast<char>(lead));
            for (size_t i = 0; i < 3; ++i) {
                list.Byte(skip);
                name += static_cast<char>(skip);
            }
            if (!std::all_of(name.begin(), name.end(),
                             [](char c) { return IsNameChar(static_cast<uint8_t>(c)); }) ||
                !list.PkgLength(width)) {
                return false;
            }
            found.push_back({name, bit, width});
            bit += width;
        } else {
            return false; // ConnectField or not a field list after all
        }
    }
    fields.insert(fields.end(), found.begin(), found.end());
    return true;
}

} // namespace

GnvsDeclaration ReadGnvsDeclaration(const std::vector<uint8_t>& table) {
    GnvsDeclaration declaration;
    if (table.size() < ACPI_HEADER_SIZE) {
        return declaration;
    }
    // The header's Length may be larger or smaller than the bytes at hand; the smaller one bounds
    // the scan.
    size_t end = std::min<size_t>(table.size(), Read32(table.data(), ACPI_HEADER_LENGTH));
    // Moves one byte at a time, even after a match, so declarations nested in scopes or methods
    // are found without parsing what surrounds them.
    for (size_t p = ACPI_HEADER_SIZE; p + 2 < end; ++p) {
        if (table[p] != EXT_OP_PREFIX) {
            continue;
        }
        if (table[p + 1] == FIELD_OP) {
            // Fields from several lists over GNVS add up; a list that does not parse leaves the
            // result unchanged.
            ReadGnvsFieldList(table, p + 2, end, declaration.fields);
        } else if (table[p + 1] == OP_REGION_OP && !declaration.address) {
            AmlReader region(table, p + 2, end);
            uint32_t name = 0;
            uint8_t space = 0;
            uint64_t address = 0, length = 0;
            // The first region that reads completely wins. Address and length are set together,
            // and one given by an expression is passed over while the scan goes on.
            if (region.NameString(name) && name == GNVS && region.Byte(space) &&
                region.Integer(address) && region.Integer(length)) {
                declaration.address = address;
                declaration.length = length;
            }
        }
    }
    return declaration;
}

std::string AmlNamesIn(const std::vector<AmlField>& fields, size_t offset, size_t size) {
    std::vector<const AmlField*> in;
    for (const AmlField& f : fields) {
        // A field belongs to the byte its first bit lies in. With offset 4 and size 2, fields
        // starting at bits 32 to 47 are named; a field that starts earlier and reaches into the
        // range is not.
        if (f.bitOffset / 8 >= offset && f.bitOffset / 8 < offset + size && f.bitWidth > 0) {
            in.push_back(&f);
        }
    }
    // The stable sort keeps fields that start at the same bit in the order of the table.
    std::stable_sort(in.begin(), in.end(), [](const AmlField* a, const AmlField* b) {
        return a->bitOffset < b->bitOffset;
    });
    std::string names;
    for (const AmlField* f : in) {
        names += (names.empty() ? "" : "/") + f->name;
    }
    return names;
}

// The pointer leads into the caller's vector and is valid only while that is alive and unchanged.
// With duplicate names the first one is returned.
const AmlField* FindAmlField(const std::vector<AmlField>& fields, const std::string& name) {
    for (const AmlField& f : fields) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

namespace {

AmlNameLookup LookupOver(std::vector<AmlField> fields) {
    // Copies of the returned function share this one vector, which lives as long as the last of
    // them.
    auto shared = std::make_shared<std::vector<AmlField>>(std::move(fields));
    return [shared](size_t offset, size_t size) { return AmlNamesIn(*shared, offset, size); };
}

} // namespace

AmlNameLookup NvsNamesOfTable(const std::vector<uint8_t>& table) {
    return LookupOver(ReadGnvsDeclaration(table).fields);
}

// Only the first DSDT is read, even if it declares no GNVS fields. Without a DSDT the list is
// empty, and the lookup from NvsNamesOf then gives an empty string for every range.
std::vector<AmlField> NvsFieldsOf(const std::vector<TableOut>& tables) {
    for (const TableOut& t : tables) {
        if (t.signature == "DSDT") {
            return ReadGnvsDeclaration(t.bytes).fields;
        }
    }
    return {};
}

AmlNameLookup NvsNamesOf(const std::vector<TableOut>& tables) {
    return LookupOver(NvsFieldsOf(tables));
}

} // namespace sim
