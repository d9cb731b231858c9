// Names of record fields and where a record byte comes from: the "Setup" byte a conversion
// copies into it, its default, or the variable or HOB the record is an image of.
#include "sim/nvs_map_parts.h"

#include "driver/config/conversion_tables.h"

namespace sim {
namespace nvsmap {

// ---- Names and origins ------------------------------------------------------------------------

const char* RecordName(Rec record) {
    // The record's enum value is the index, so the names must stay in the order of
    // records::Record.
    static const char* const NAMES[] = {"SystemConfig",  "NorthConfig", "CpuConfig",
                                        "ChipsetConfig", "ZoConfig",    "PlatformInfo"};
    return NAMES[record];
}

// A single byte is shown as the record's name with the offset in brackets; a wider field also gets
// its width name.
std::string FieldName(Rec record, size_t offset, size_t width) {
    std::string name = std::string(RecordName(record)) + "[" + Hex(offset) + "]";
    return width == 1 ? name : name + " " + WidthName(width);
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Last() is inclusive, and the first row that covers the offset wins. Null means that no row does,
// and callers then fall through to the next possible origin.
template <typename Row> const Row* Covering(const RowList<Row>& list, size_t offset) {
    for (UINTN i = 0; i < list.Count; ++i) {
        if (offset >= list.Rows[i].First && offset <= list.Rows[i].Last()) {
            return &list.Rows[i];
        }
    }
    return nullptr;
}

std::string DefaultOf(const RowList<ValueRow>& defaults, size_t offset) {
    const ValueRow* run = Covering(defaults, offset);
    if (run == nullptr) {
        return "default 0";
    }
    // A run repeats one value of Width bytes, low byte first. With First 0x10, Width 2 and Value
    // 0x1234, offset 0x13 gives 3 % 2 = 1, so the default shown is 0x12.
    size_t byte = (offset - run->First) % run->Width;
    return "default " + Hex((run->Value >> (8 * byte)) & 0xFF);
}

// An array row's entry that holds the byte, and the "Setup" byte it is copied from.
std::string ArrayOrigin(const RowList<ArrayRow>& rows, size_t offset, const char* countName) {
    for (UINTN r = 0; r < rows.Count; ++r) {
        const ArrayRow& row = rows.Rows[r];
        size_t room = EntryRoom(row.Count);
        // The range spans the room EntryRoom gives for the row's count, so a byte gets an origin
        // even where the chipset has fewer entries; the text then tells when that entry is
        // written.
        if (offset < row.Base || offset >= row.Base + row.Width * room) {
            continue;
        }
        size_t entry = (offset - row.Base) / row.Width;
        size_t byte = (offset - row.Base) % row.Width;
        // With Base 0x20, Width 2 and Source 0x100, offset 0x25 is byte 1 of entry 2. It comes
        // from 0x100 + 4 + 1 = 0x105, or from 0x101 when one source serves all entries.
        size_t source = (row.OneSourceForAll ? row.Source : row.Source + row.Width * entry) + byte;
        return "Setup[" + Hex(source) + "], entry " + std::to_string(entry) + " of " + countName +
               " (written only while the chipset has more than " + std::to_string(entry) +
               "; default " + Hex((row.Default >> (8 * byte)) & 0xFF) + ")";
    }
    // Empty means that no row covers the offset; callers test for it before they try another list
    // or the default.
    return "";
}

const char* EntryCountName(EntryCount count) {
    switch (count) {
    case EntryCount::Group16Of12:
        return "the 16/12 group";
    case EntryCount::Group10Of6:
        return "the 10/6 group";
    case EntryCount::Group8Of3:
        return "the 8/3 group";
    case EntryCount::RootPorts:
        return "the root ports";
    default:
        return "the three units";
    }
}

std::string RowsOrigin(const RowList<ArrayRow>& rows, size_t offset) {
    for (UINTN r = 0; r < rows.Count; ++r) {
        const ArrayRow& row = rows.Rows[r];
        // Rows go to ArrayOrigin one at a time because the name of the entry count is part of the
        // text and can differ from row to row.
        RowList<ArrayRow> one = {&row, 1};
        std::string origin = ArrayOrigin(one, offset, EntryCountName(row.Count));
        if (!origin.empty()) {
            return origin;
        }
    }
    return "";
}

} // namespace nvsmap

using namespace nvsmap;

// Where a record byte comes from: the "Setup" byte a conversion copies into it, its default, or
// the variable or HOB it is an image of.
std::string OriginOf(Rec record, size_t offset) {
    // The byte keeps its distance from the start of the run: with First 0x10 and SourceFirst 0x80,
    // offset 0x13 comes from Setup[0x83].
    auto fromRun = [&](const CopyRow* run) {
        return "Setup[" + Hex(run->SourceFirst + (offset - run->First)) + "]";
    };
    switch (record) {
    case nvs::SC: {
        const CopyRow* run = Covering(SYSTEM_CONFIG_COPY_RUNS, offset);
        return run != nullptr ? fromRun(run) : "written by no conversion: always 0";
    }
    case nvs::NC: {
        // Tested before the copy runs, so that a byte found in both lists is reported as 0 and not
        // as the "Setup" byte copied earlier.
        if (Covering(NORTH_CONFIG_AFTER_COPY_RUNS, offset) != nullptr) {
            return "0 whenever \"Setup\" is read (" + DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) +
                   " without it)";
        }
        if (const CopyRow* run = Covering(NORTH_CONFIG_COPY_RUNS, offset)) {
            return fromRun(run) + " (" + DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) +
                   " without \"Setup\")";
        }
        // The plain default is the last resort: it is given only when neither a copy run nor a
        // unit row covers the byte.
        std::string unit = RowsOrigin(NORTH_CONFIG_UNIT_ROWS, offset);
        return unit.empty() ? DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) : unit;
    }
    case nvs::CC: {
        if (const CopyRow* run = Covering(CHIPSET_CONFIG_COPY_RUNS, offset)) {
            return fromRun(run) + " (" + DefaultOf(CHIPSET_CONFIG_DEFAULT_RUNS, offset) +
                   " without \"Setup\")";
        }
        std::string entry = RowsOrigin(CHIPSET_CONFIG_GROUP_ROWS, offset);
        if (entry.empty()) {
            entry = RowsOrigin(CHIPSET_CONFIG_ROOT_PORT_ROWS, offset);
        }
        return entry.empty() ? DefaultOf(CHIPSET_CONFIG_DEFAULT_RUNS, offset) : entry;
    }
    case nvs::CPU:
        // This record and the next are images of their variables, so the offset is the same on
        // both sides.
        return "\"CpuSetup\"[" + Hex(offset) + "]";
    case nvs::ZO:
        return "\"ZoSetup\"[" + Hex(offset) + "]";
    default:
        return "the PlatformInfo HOB, byte " + Hex(offset);
    }
}

} // namespace sim
