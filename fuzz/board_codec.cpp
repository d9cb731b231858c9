/*
 * Converts a board test case to a run of tagged records and back. Encoding walks the board part by
 * part, gathers the fields of a part in a payload, and hands it to one Writer that puts the tag
 * and size in front. Decoding takes one record at a time, reads its payload through a cursor of
 * its own, and either overwrites a value or appends to a list, so it accepts records in any order
 * and repeated ones. The two directions share Tag and MISSING_KINDS, and a field added to one must
 * be added at the same place in the other.
 */
#include "fuzz/board_codec.h"

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzzing {

namespace {

// These numbers are the stored format: renumbering a tag makes bytes encoded earlier decode as a
// different record. A new kind needs an unused number, a block in EncodeBoardCase and a case in
// DecodeBoardCase.
enum Tag : uint8_t {
    VARIABLE = 1,      // u8 name length, name, GUID, u32 attributes, data
    PCD = 2,           // u32 token, u64 value
    PLATFORM_INFO = 3, // the record
    HOB_BEFORE = 4,    // GUID, data
    HOB_RAW = 5,       // the whole HOB list as it lies in memory
    NO_HOB_LIST = 6,
    CPU = 7,           // u32 signature, u64 MSR 0xCE, u32 boot processor index
    PROCESSOR = 8,     // u32 APIC id, u32 package, u32 core, u32 thread, u8 enabled
    CHIPSET = 9,       // u16 device id, u8 revision, u8 sideband hidden
    PCI = 10,          // u8 bus, u8 device, u8 function, then (u16 offset, u8 value)...
    MMIO = 11,         // u64 address, u32 value
    EC = 12,           // u8 data byte, u8 stuck
    SUPER_IO = 13,     // u8 index port value, u8 data port value
    PCI_IO = 14,       // u8 readable, u32 dword 0
    POLICY = 15,       // u8 byte 1
    MISSING = 16,      // u16 mask over MISSING_KINDS
    PREINSTALLED = 17, // a table
    FILE1_TABLE = 18,  // a section of the first storage file
    FILE2_TABLE = 19,  // a section of the second storage file
    FILE_EXISTS = 20,  // u8 file number: the file exists even with no sections
    FAULTS = 21,       // u32 pool call, u32 pages call, u32 install call, u8 flags,
                       // u32 GetAcpiTable index, u8 failed variables
};

// A name's position is its bit in the MISSING mask, so reordering changes what stored masks mean.
// New names belong at the end, and the u16 mask has room for sixteen.
const char* const MISSING_KINDS[] = {"mp_services", "acpi_table", "acpi_sdt", "pcd",
                                     "cpu_io2",     "fv",         "pci_io",   "policy"};

class Writer {
public:
    // The size goes out low byte first: 300 payload bytes (0x12C) give 2C 01. The cap keeps size
    // and body in step; without it 65536 bytes would store size 0, and the decoder would read the
    // payload itself as further records.
    void Record(Tag tag, const std::vector<uint8_t>& payload) {
        // Payloads beyond the 16-bit size are cut; no board of the project comes near.
        size_t size = payload.size() < 0xFFFF ? payload.size() : 0xFFFF;
        bytes_.push_back(tag);
        bytes_.push_back(static_cast<uint8_t>(size));
        bytes_.push_back(static_cast<uint8_t>(size >> 8));
        bytes_.insert(bytes_.end(), payload.begin(), payload.begin() + static_cast<long>(size));
    }
    // Moves the buffer out, so this has to be the last call on a Writer.
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class Payload {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    // The low half goes first at every width, so 0x12345678 is appended as 78 56 34 12.
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // Copies the struct as it lies in memory. ReadGuid copies it back the same way, so the two
    // must change together.
    void Guid(const EFI_GUID& guid) {
        const uint8_t* g = reinterpret_cast<const uint8_t*>(&guid);
        bytes.insert(bytes.end(), g, g + sizeof(guid));
    }
    void Append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    std::vector<uint8_t> bytes;
};

// A payload that ends inside the GUID leaves the remaining bytes zero. The empty check is there
// because data() of an empty vector may be null, which memcpy must not get even for zero bytes.
EFI_GUID ReadGuid(FuzzInput& in) {
    EFI_GUID guid{};
    std::vector<uint8_t> bytes = in.Bytes(sizeof(guid));
    if (!bytes.empty()) {
        std::memcpy(&guid, bytes.data(), bytes.size());
    }
    return guid;
}

} // namespace

std::vector<uint8_t> EncodeBoardCase(const BoardCase& c) {
    const model::Board& b = c.board;
    Writer out;
    for (const model::Board::VariableValue& v : b.variables) {
        Payload p;
        // The name needs a stored length because other fields follow it. The data needs none: it
        // comes last and runs to the end of the record.
        p.U8(static_cast<uint8_t>(v.name.size()));
        p.Append(std::vector<uint8_t>(v.name.begin(), v.name.end()));
        p.Guid(v.guid);
        p.U32(v.attributes);
        p.Append(v.data);
        out.Record(VARIABLE, p.bytes);
    }
    for (const auto& [token, value] : b.pcd) {
        Payload p;
        p.U32(static_cast<uint32_t>(token));
        p.U64(value);
        out.Record(PCD, p.bytes);
    }
    // Only the absence is recorded. The decoder can clear hobList but never sets it, so a board
    // with a list relies on the default in Board.
    if (!b.hobList) {
        out.Record(NO_HOB_LIST, {});
    }
    for (const model::Board::GuidHob& hob : b.hobsBefore) {
        Payload p;
        p.Guid(hob.guid);
        p.Append(hob.data);
        out.Record(HOB_BEFORE, p.bytes);
    }
    if (b.platformInfo) {
        out.Record(PLATFORM_INFO, *b.platformInfo);
    }
    if (c.rawHobList) {
        out.Record(HOB_RAW, *c.rawHobList);
    }
    Payload cpu;
    cpu.U32(b.cpuSignature);
    cpu.U64(b.msrCe);
    cpu.U32(static_cast<uint32_t>(b.bootProcessor));
    out.Record(CPU, cpu.bytes);
    for (const model::FirmwareModel::Processor& processor : b.processors) {
        Payload p;
        p.U32(processor.apicId);
        p.U32(processor.package);
        p.U32(processor.core);
        p.U32(processor.thread);
        p.U8(processor.enabled ? 1 : 0);
        out.Record(PROCESSOR, p.bytes);
    }
    // The revision and the sideband flag travel only with a device id; without one, decoding
    // leaves both at their defaults in Board.
    if (b.chipsetDeviceId) {
        Payload p;
        p.U16(*b.chipsetDeviceId);
        p.U8(b.chipsetRevision);
        p.U8(b.sidebandHidden ? 1 : 0);
        out.Record(CHIPSET, p.bytes);
    }
    for (const model::Board::PciFunction& function : b.pci) {
        Payload p;
        p.U8(function.bus);
        p.U8(function.device);
        p.U8(function.function);
        for (const auto& [offset, value] : function.bytes) {
            p.U16(offset);
            p.U8(value);
        }
        out.Record(PCI, p.bytes);
    }
    for (const auto& [address, value] : b.mmio) {
        Payload p;
        p.U64(address);
        p.U32(value);
        out.Record(MMIO, p.bytes);
    }
    out.Record(EC, {b.ecData, static_cast<uint8_t>(b.ecStuck ? 1 : 0)});
    out.Record(SUPER_IO, {b.superIoIndex, b.superIoData});
    // An unreadable function still gets a record, with a zero dword, so the functions after it
    // keep their positions in the list.
    for (const std::optional<uint32_t>& function : b.pciIo) {
        Payload p;
        p.U8(function ? 1 : 0);
        p.U32(function.value_or(0));
        out.Record(PCI_IO, p.bytes);
    }
    if (b.policyByte1) {
        out.Record(POLICY, {*b.policyByte1});
    }
    uint16_t missing = 0;
    // With "acpi_table" (position 1) and "pcd" (position 3) missing, the mask is 2 | 8 = 10. A
    // name listed twice sets the same bit, and one that is not in MISSING_KINDS leaves no trace.
    for (size_t i = 0; i < sizeof(MISSING_KINDS) / sizeof(MISSING_KINDS[0]); ++i) {
        for (const std::string& kind : b.missing) {
            missing |= kind == MISSING_KINDS[i] ? static_cast<uint16_t>(1u << i) : 0;
        }
    }
    if (missing != 0) {
        Payload p;
        p.U16(missing);
        out.Record(MISSING, p.bytes);
    }
    for (const model::Board::Table& table : b.preinstalled) {
        out.Record(PREINSTALLED, table.bytes);
    }
    for (int file = 1; file <= 2; ++file) {
        const auto& tables = file == 1 ? b.storageFile1 : b.storageFile2;
        if (!tables) {
            continue;
        }
        // Written before the sections and even when there are none, which keeps an empty file
        // distinct from an absent one.
        out.Record(FILE_EXISTS, {static_cast<uint8_t>(file)});
        for (const model::Board::Table& table : *tables) {
            out.Record(file == 1 ? FILE1_TABLE : FILE2_TABLE, table.bytes);
        }
    }
    const InjectedFaults& f = c.faults;
    if (f.failPoolCall || f.failPagesCall || f.failInstallCall || f.failInstallProtocol ||
        f.failSetVariable || f.failGetTableIndex || f.failedVariables) {
        Payload p;
        p.U32(f.failPoolCall);
        p.U32(f.failPagesCall);
        p.U32(f.failInstallCall);
        // Bit 0 is the protocol install, bit 1 the variable write; both failing gives 3.
        p.U8(static_cast<uint8_t>((f.failInstallProtocol ? 1 : 0) | (f.failSetVariable ? 2 : 0)));
        p.U32(f.failGetTableIndex);
        p.U8(f.failedVariables);
        out.Record(FAULTS, p.bytes);
    }
    return out.Take();
}

// Has no failure path: reads past the end give zeros, so a lone byte 07 decodes as a CPU record
// whose three fields are all zero.
BoardCase DecodeBoardCase(const uint8_t* data, size_t size) {
    BoardCase c;
    model::Board& b = c.board;
    // PROCESSOR records append, so any processors a new Board starts with would otherwise stay
    // ahead of the decoded ones.
    b.processors.clear();
    b.ecData = 0;
    FuzzInput input(data, size);
    // Reading the tag consumes at least one byte per round, so the loop ends on any input.
    while (input.Left() > 0) {
        uint8_t tag = input.U8();
        std::vector<uint8_t> payload = input.Bytes(input.U16());
        // This cursor confines a case to its own record: reading too little or too much cannot
        // shift where the next record starts. It points into payload, which must outlive it.
        FuzzInput in(payload.data(), payload.size());
        switch (tag) {
        case VARIABLE: {
            model::Board::VariableValue v;
            std::vector<uint8_t> name = in.Bytes(in.U8());
            v.name.assign(name.begin(), name.end());
            v.guid = ReadGuid(in);
            v.attributes = in.U32();
            v.data = in.Rest();
            b.variables.push_back(std::move(v));
            break;
        }
        case PCD: {
            // The token is read in its own statement because an assignment evaluates its right
            // side first, so a read inside the brackets would come after the value's. The MMIO
            // address is read ahead for the same reason. A repeated token keeps the last value.
            uint32_t token = in.U32();
            b.pcd[token] = in.U64();
            break;
        }
        case PLATFORM_INFO:
            // An empty payload still sets the optional, giving a record of zero bytes rather than
            // no record.
            b.platformInfo = in.Rest();
            break;
        case HOB_BEFORE: {
            EFI_GUID guid = ReadGuid(in);
            b.hobsBefore.push_back({guid, in.Rest()});
            break;
        }
        case HOB_RAW:
            c.rawHobList = in.Rest();
            break;
        case NO_HOB_LIST:
            b.hobList = false;
            break;
        case CPU:
            b.cpuSignature = in.U32();
            b.msrCe = in.U64();
            b.bootProcessor = in.U32();
            break;
        case PROCESSOR: {
            model::FirmwareModel::Processor p;
            p.apicId = in.U32();
            p.package = in.U32();
            p.core = in.U32();
            p.thread = in.U32();
            // Only bit 0 counts, here and in the other flag bytes: 2 reads as disabled, 3 as
            // enabled.
            p.enabled = (in.U8() & 1) != 0;
            b.processors.push_back(p);
            break;
        }
        case CHIPSET:
            b.chipsetDeviceId = in.U16();
            b.chipsetRevision = in.U8();
            b.sidebandHidden = (in.U8() & 1) != 0;
            break;
        case PCI: {
            model::Board::PciFunction function;
            function.bus = in.U8();
            function.device = in.U8();
            function.function = in.U8();
            // Entries run to the end of the payload in steps of three bytes, and a remainder of
            // one or two is dropped: 11 bytes hold the address, two entries and two ignored bytes.
            while (in.Left() >= 3) {
                // Keeps the offset inside the 4 KiB configuration space of a function, so 0x1004
                // becomes 0x004.
                uint16_t offset = in.U16() & 0xFFF;
                function.bytes.push_back({offset, in.U8()});
            }
            b.pci.push_back(std::move(function));
            break;
        }
        case MMIO: {
            uint64_t address = in.U64();
            b.mmio[address] = in.U32();
            break;
        }
        case EC:
            b.ecData = in.U8();
            b.ecStuck = (in.U8() & 1) != 0;
            break;
        case SUPER_IO:
            b.superIoIndex = in.U8();
            b.superIoData = in.U8();
            break;
        case PCI_IO: {
            bool readable = (in.U8() & 1) != 0;
            uint32_t value = in.U32();
            b.pciIo.push_back(readable ? std::optional<uint32_t>(value) : std::nullopt);
            break;
        }
        case POLICY:
            b.policyByte1 = in.U8();
            break;
        case MISSING: {
            uint16_t mask = in.U16();
            // Mask bits beyond the last name are ignored.
            for (size_t i = 0; i < sizeof(MISSING_KINDS) / sizeof(MISSING_KINDS[0]); ++i) {
                if ((mask >> i) & 1) {
                    b.missing.push_back(MISSING_KINDS[i]);
                }
            }
            break;
        }
        case PREINSTALLED:
            b.preinstalled.push_back({"", in.Rest()});
            break;
        case FILE_EXISTS: {
            uint8_t file = in.U8();
            // Any byte selects a file: odd values the first, even values, 0 included, the second.
            auto& tables = (file & 1) != 0 ? b.storageFile1 : b.storageFile2;
            if (!tables) {
                tables.emplace();
            }
            break;
        }
        case FILE1_TABLE:
        case FILE2_TABLE: {
            auto& tables = tag == FILE1_TABLE ? b.storageFile1 : b.storageFile2;
            // A section creates its file if no FILE_EXISTS record came before it. The check
            // matters, since emplace on an existing list would discard the sections already read.
            if (!tables) {
                tables.emplace();
            }
            tables->push_back({"", in.Rest()});
            break;
        }
        case FAULTS:
            c.faults.failPoolCall = in.U32();
            c.faults.failPagesCall = in.U32();
            c.faults.failInstallCall = in.U32();
            {
                uint8_t flags = in.U8();
                c.faults.failInstallProtocol = (flags & 1) != 0;
                c.faults.failSetVariable = (flags & 2) != 0;
            }
            c.faults.failGetTableIndex = in.U32();
            c.faults.failedVariables = in.U8();
            break;
        // The payload was taken from the input before the switch, so doing nothing here moves on
        // to the next record.
        default:
            break;
        }
    }
    if (b.processors.empty()) {
        b.processors.push_back({}); // MP services always report the processor they run on
    }
    return c;
}

} // namespace fuzzing
