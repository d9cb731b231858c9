#include "sim/firmware_image/variable_store.h"

#include <cstring>

#include "driver/core/bytes.h"
#include "model/efi_names.h"
#include "model/trace.h"
#include "sim/firmware_image/ffs_writer.h"
#include "sim/firmware_image/firmware_layout.h"

namespace fwimage {
namespace {

// The store header (VARIABLE_STORE_HEADER): Signature (the layout's GUID), Size, Format, State.
constexpr size_t STORE_SIGNATURE = 0;
constexpr size_t STORE_SIZE = 16;
constexpr size_t STORE_FORMAT = 20;
constexpr size_t STORE_STATE = 21;
constexpr size_t STORE_HEADER_SIZE = 28;
constexpr uint8_t VARIABLE_STORE_FORMATTED = 0x5A;
constexpr uint8_t VARIABLE_STORE_HEALTHY = 0xFE;
constexpr EFI_GUID AUTHENTICATED_VARIABLE_GUID = {
    0xaaf32c78, 0x947b, 0x439a, {0xa1, 0x80, 0x2e, 0x14, 0x4e, 0xc3, 0x77, 0x92}};
constexpr EFI_GUID VARIABLE_GUID = {
    0xddcf3616, 0x3275, 0x4164, {0x98, 0xb6, 0xfe, 0x85, 0x70, 0x7f, 0xfe, 0x7d}};

// A variable record's header: StartId, State, Attributes, then, in the authenticated layout,
// MonotonicCount, TimeStamp and PubKeyIndex before NameSize, DataSize and VendorGuid.
struct RecordLayout {
    size_t nameSize, dataSize, vendorGuid, headerSize;
};
constexpr RecordLayout AUTHENTICATED_RECORD{36, 40, 44, 60};
constexpr RecordLayout PLAIN_RECORD{8, 12, 16, 32};
constexpr size_t RECORD_START_ID = 0;
constexpr size_t RECORD_STATE = 2;
constexpr size_t RECORD_ATTRIBUTES = 4;
constexpr uint16_t VARIABLE_DATA = 0x55AA; // StartId
// Record states: bits cleared one by one from the erased 0xFF as a record is written and retired.
constexpr uint8_t VAR_ADDED = 0x3F;
constexpr uint8_t VAR_IN_DELETED_TRANSITION = 0xFE;
constexpr uint8_t VAR_DELETED = 0xFD;
constexpr uint8_t VAR_ADDED_IN_TRANSITION = VAR_ADDED & VAR_IN_DELETED_TRANSITION;

size_t Align4(size_t value) {
    return (value + 3) & ~size_t{3};
}

struct Record {
    size_t offset; // in the volume
    size_t end;    // 4-byte aligned
    uint8_t state;
    StoredVariable variable;
};

struct Store {
    bool authenticated = false;
    size_t begin = 0, end = 0; // the records' space in the volume
    std::vector<Record> records;
    size_t freeBegin = 0;
};

[[noreturn]] void Fail(const Place& place, size_t offset, const std::string& what) {
    throw ImageError(place.At(offset) + ": " + what);
}

Store ReadStore(std::span<const uint8_t> volume, size_t at, const Place& place) {
    if (at + STORE_HEADER_SIZE > volume.size()) {
        Fail(place, at, "the variable store header runs past the volume's end");
    }
    const uint8_t* h = volume.data() + at;
    Store store;
    EFI_GUID signature;
    std::memcpy(&signature, h + STORE_SIGNATURE, sizeof(signature));
    store.authenticated = model::EqualGuids(signature, AUTHENTICATED_VARIABLE_GUID);
    if (!store.authenticated && !model::EqualGuids(signature, VARIABLE_GUID)) {
        Fail(place, at,
             "the variable store's signature " + model::GuidText(signature) +
                 " is neither layout's");
    }
    uint32_t size = Read32(h, STORE_SIZE);
    if (size < STORE_HEADER_SIZE || size > volume.size() - at) {
        Fail(place, at,
             "the variable store's size " + model::Hex(size) + " does not fit in its volume");
    }
    if (h[STORE_FORMAT] != VARIABLE_STORE_FORMATTED || h[STORE_STATE] != VARIABLE_STORE_HEALTHY) {
        Fail(place, at, "the variable store is not formatted and healthy");
    }
    const RecordLayout& layout = store.authenticated ? AUTHENTICATED_RECORD : PLAIN_RECORD;
    store.begin = Align4(at + STORE_HEADER_SIZE);
    store.end = at + size;
    const uint8_t* v = volume.data();
    size_t offset = store.begin;
    while (offset + layout.headerSize <= store.end &&
           Read16(v, offset + RECORD_START_ID) == VARIABLE_DATA) {
        uint32_t nameSize = Read32(v, offset + layout.nameSize);
        uint32_t dataSize = Read32(v, offset + layout.dataSize);
        size_t nameAt = offset + layout.headerSize;
        if (nameSize > store.end - nameAt || dataSize > store.end - nameAt - nameSize) {
            Fail(place, offset,
                 "the variable's name and data (" + model::Hex(nameSize) + " and " +
                     model::Hex(dataSize) + " bytes) run past the store's end");
        }
        if (nameSize % 2 != 0) {
            Fail(place, offset,
                 "the variable's name size " + model::Hex(nameSize) +
                     " is not a whole number of UCS-2 characters");
        }
        Record r{offset, Align4(nameAt + nameSize + dataSize), v[offset + RECORD_STATE], {}};
        r.variable.attributes = Read32(v, offset + RECORD_ATTRIBUTES);
        std::memcpy(&r.variable.guid, v + offset + layout.vendorGuid, sizeof(EFI_GUID));
        for (size_t i = 0; i + 1 < nameSize; i += 2) {
            uint16_t c = Read16(v, nameAt + i);
            if (c == 0) {
                break;
            }
            r.variable.name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        const uint8_t* data = v + nameAt + nameSize;
        r.variable.data.assign(data, data + dataSize);
        store.records.push_back(std::move(r));
        offset = store.records.back().end;
    }
    store.freeBegin = offset < store.end ? offset : store.end;
    return store;
}

bool SameVariable(const StoredVariable& a, const StoredVariable& b) {
    return a.name == b.name && model::EqualGuids(a.guid, b.guid);
}

// A record in transition is live only while no added copy of it exists.
bool Live(const Store& store, size_t index) {
    const Record& r = store.records[index];
    if (r.state == VAR_ADDED) {
        return true;
    }
    if (r.state != VAR_ADDED_IN_TRANSITION) {
        return false;
    }
    for (const Record& other : store.records) {
        if (other.state == VAR_ADDED && SameVariable(other.variable, r.variable)) {
            return false;
        }
    }
    return true;
}

} // namespace

Node ReadVariableStore(std::span<const uint8_t> volume, size_t storeAt, const Place& place) {
    Store store = ReadStore(volume, storeAt, place);
    Node node = MakeNode(Node::Kind::VariableStore, place.base + storeAt, store.end - storeAt);
    node.note = store.authenticated ? "authenticated" : "without authentication fields";
    node.freeBytes = store.end - store.freeBegin;
    for (size_t i = 0; i < store.records.size(); ++i) {
        if (!Live(store, i)) {
            continue;
        }
        const Record& r = store.records[i];
        Node variable = MakeNode(Node::Kind::Variable, place.base + r.offset, r.end - r.offset);
        variable.guid = r.variable.guid;
        variable.name = r.variable.name;
        variable.attributes = r.variable.attributes;
        variable.data = r.variable.data;
        node.children.push_back(std::move(variable));
    }
    return node;
}

std::vector<uint8_t> WithVariables(std::span<const uint8_t> volume,
                                   const std::vector<StoredVariable>& variables) {
    Place place;
    VolumeHeader header = ReadVolumeHeader(volume, place);
    if (!model::EqualGuids(header.fileSystem, EFI_SYSTEM_NV_DATA_FV_GUID)) {
        throw ImageError("the volume at offset 0x0 is not a non-volatile data volume");
    }
    Store store = ReadStore(volume.first(header.length), header.headerLength, place);
    if (!store.authenticated) {
        throw ImageError("the variable store at offset " + model::Hex(header.headerLength) +
                         " is not in the authenticated layout");
    }
    std::vector<uint8_t> out(volume.begin(), volume.end());
    size_t offset = store.freeBegin;
    for (const StoredVariable& variable : variables) {
        for (size_t i = 0; i < store.records.size(); ++i) {
            if (Live(store, i) && SameVariable(store.records[i].variable, variable)) {
                out[store.records[i].offset + RECORD_STATE] = VAR_DELETED;
            }
        }
        size_t nameSize = 2 * (variable.name.size() + 1);
        size_t end =
            Align4(offset + AUTHENTICATED_RECORD.headerSize + nameSize + variable.data.size());
        if (end > store.end) {
            throw ImageError("the variable store at offset " + model::Hex(header.headerLength) +
                             " has no room for \"" + variable.name + "\" (" +
                             model::Hex(store.end - offset) + " bytes free)");
        }
        uint8_t* r = out.data() + offset;
        std::memset(r, 0xFF, end - offset);
        std::memset(r, 0, AUTHENTICATED_RECORD.headerSize);
        Write16(r, RECORD_START_ID, VARIABLE_DATA);
        r[RECORD_STATE] = VAR_ADDED;
        Write32(r, RECORD_ATTRIBUTES, variable.attributes);
        Write32(r, AUTHENTICATED_RECORD.nameSize, static_cast<uint32_t>(nameSize));
        Write32(r, AUTHENTICATED_RECORD.dataSize, static_cast<uint32_t>(variable.data.size()));
        std::memcpy(r + AUTHENTICATED_RECORD.vendorGuid, &variable.guid, sizeof(EFI_GUID));
        uint8_t* name = r + AUTHENTICATED_RECORD.headerSize;
        for (size_t i = 0; i <= variable.name.size(); ++i) {
            Write16(name, 2 * i,
                    i < variable.name.size() ? static_cast<uint8_t>(variable.name[i]) : 0);
        }
        std::memcpy(name + nameSize, variable.data.data(), variable.data.size());
        store.records.push_back({offset, end, VAR_ADDED, variable});
        offset = end;
    }
    return out;
}

std::vector<uint8_t> EmptyVariableVolume(size_t length) {
    // An FFS2 volume of that length, given the non-volatile data file system and a store.
    Bytes volume = Volume({}, length);
    std::memcpy(volume.data() + FV_FILE_SYSTEM_GUID, &EFI_SYSTEM_NV_DATA_FV_GUID, sizeof(EFI_GUID));
    Write16(volume.data(), FV_CHECKSUM, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < VOLUME_HEADER_SIZE; i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(volume.data(), i));
    }
    Write16(volume.data(), FV_CHECKSUM, static_cast<uint16_t>(0x10000 - sum));
    uint8_t* store = volume.data() + VOLUME_HEADER_SIZE;
    std::memcpy(store + STORE_SIGNATURE, &AUTHENTICATED_VARIABLE_GUID, sizeof(EFI_GUID));
    Write32(store, STORE_SIZE, static_cast<uint32_t>(volume.size() - VOLUME_HEADER_SIZE));
    store[STORE_FORMAT] = VARIABLE_STORE_FORMATTED;
    store[STORE_STATE] = VARIABLE_STORE_HEALTHY;
    std::memset(store + STORE_STATE + 1, 0, STORE_HEADER_SIZE - STORE_STATE - 1);
    return volume;
}

} // namespace fwimage
