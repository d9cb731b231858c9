// The driver's own record of one run: every note it gave its recorder (driver/core/run_recorder.h),
// kept in the order given. The tools print what is here; they never work a decision out again.
//  - nvsWrites: each write of the NVS area, by the driver row or step that made it (the note's
//    subject, see driver/nvs/nvs_notes.h), with the bytes as it left them;
//  - gateReads: each gate a writer read, with the value it read and whether it held;
//  - the start-up records the setup import left (NorthConfig and CpuConfig live only in the
//    start-up frame);
//  - table decisions go to tableDecided, which the firmware model keeps beside their sections,
//    and the beginning of each storage-file walk to walkBegun, by which it names those sections.
// `order` numbers writes and gate reads together, so that a gate read can be placed between the
// writes around it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "driver/core/run_recorder.h"

struct TableDecision;
enum class StorageWalk : UINT8;

namespace model {

class RunRecord final : public RunRecorder {
public:
    struct NvsWrite {
        size_t order = 0;
        const void* writer = nullptr;
        uint16_t destination = 0;
        std::vector<uint8_t> bytes;
    };
    struct GateRead {
        size_t order = 0;
        const void* gate = nullptr;
        uint64_t input = 0;
        bool holds = false;
        bool missing = false; // the record the gate reads is not there; it read nothing
        uint16_t at = 0;      // for a reading a loop makes per entry: the entry's NVS offset
        uint32_t size = 0;    // for a variable read: the size the read returned
    };

    std::vector<NvsWrite> nvsWrites;
    std::vector<GateRead> gateReads;
    std::optional<std::vector<uint8_t>> northConfig, cpuConfig;
    // Each PCD token the driver read through the protocol, with the value it last read, and
    // whether it read any without one.
    std::map<uint64_t, uint64_t> pcdReads;
    bool pcdReadWithoutProtocol = false;
    std::function<void(const void* table, const TableDecision& decision)> tableDecided;
    // A walk over a storage file begins; the firmware model names the sections it reads by it.
    std::function<void(const EFI_GUID& file, StorageWalk walk)> walkBegun;

    // A rig that counts what a firmware build pays keeps no record, as the firmware binding's
    // recorder keeps none: the driver then gathers nothing for it. The beginning of a storage
    // walk still reaches walkBegun, since the model names the sections it serves by it.
    void SetKeeping(bool keep) { keeping_ = keep; }
    bool Keeps() override { return keeping_; }
    void Note(RunNoteKind kind, const void* subject, const void* body) override;

    // The last gate read of this gate (for the entry at that NVS offset, for a reading a loop
    // makes per entry), or null when it was never read.
    const GateRead* LastRead(const void* gate) const;
    const GateRead* LastRead(const void* gate, uint16_t at) const;

private:
    size_t next_ = 0;
    bool keeping_ = true;
};

} // namespace model
