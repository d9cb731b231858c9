// What every fuzz target shares: a cursor over the fuzzer's bytes, the two models with the module
// state attached to them, and the checks that turn a leaked or badly freed pool buffer, or a write
// outside a table, into a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/chipset/chipset_device_ids.h"
#include "model/driver_rig.h"

namespace fuzzing {

// Reads fixed-width little-endian values and byte runs; past the end every read gives zeros, so
// any input, however short, describes a whole case.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - offset_; }
    uint8_t U8() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
    bool Bit() { return (U8() & 1) != 0; }
    // Up to count bytes, fewer when the input ends first.
    std::vector<uint8_t> Bytes(size_t count) {
        size_t n = count < Left() ? count : Left();
        std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + n);
        offset_ += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// A finding: what was wrong, on stderr, then an abort that the fuzzer records with its input and
// that fails the replay test.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

struct FuzzRig : model::DriverRig {
    // No target reads the call record; not formatting it leaves the time to the driver.
    FuzzRig() { trace.SetRecording(false); }

    // Every pool buffer the driver took it gave back, and it freed nothing it did not take. The
    // NVS area and the reservation are pages, not pool, and stay by design.
    void CheckPool() const {
        for (const std::string& fault : firmware.PoolFaults()) {
            Finding("pool fault: " + fault);
        }
        if (!firmware.OutstandingPool().empty()) {
            Finding("pool buffers never freed:\n" + firmware.OutstandingPoolText());
        }
    }

    // The module state points into the models, which end with the rig.
    ~FuzzRig() { ResetModuleState(); }
};

// A chipset device id for 0:31.0 chosen by one byte: an id of one of the known classes, or 0xFFFF
// (no such function) for the values past them.
inline uint16_t ChipsetDeviceId(uint8_t selector) {
    const RowList<ChipsetDeviceIdClass>& rows = CHIPSET_DEVICE_ID_CLASSES;
    UINTN row = selector % (rows.Count + 1);
    if (row == rows.Count || rows[row].Ids.Count == 0) {
        return 0xFFFF;
    }
    return rows[row].Ids[(selector / (rows.Count + 1)) % rows[row].Ids.Count];
}

// The bytes of physical memory from address to the end of its region, for checking that a patch
// wrote nothing past a table's own Length.
inline std::vector<uint8_t> RegionTail(model::FirmwareModel& firmware, uint64_t address,
                                       uint64_t from) {
    const model::PhysicalMemory::Region* region = firmware.Memory().RegionAt(address);
    if (region == nullptr || address + from < region->base ||
        address + from - region->base >= region->bytes.size()) {
        return {};
    }
    uint64_t offset = address + from - region->base;
    return std::vector<uint8_t>(region->bytes.begin() + static_cast<long>(offset),
                                region->bytes.end());
}

} // namespace fuzzing
