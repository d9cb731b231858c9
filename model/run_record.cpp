/*
 * Sorts the driver's notes by kind into typed records and callbacks, and finds gate readings again
 * afterwards. The kind alone decides which type the two untyped pointers are cast to, so a note
 * sent with the wrong kind would be misread. NVS writes and gate reads take their order from one
 * shared counter, and the lookups search from the newest entry back.
 */
#include "model/run_record.h"

#include "driver/acpi/table_decision.h"
#include "driver/config/config_records.h"
#include "driver/core/pcd_access.h"
#include "driver/nvs/nvs_notes.h"

namespace model {

void RunRecord::Note(RunNoteKind kind, const void* subject, const void* body) {
    if (!keeping_ && kind != RunNoteKind::StorageWalk) {
        return;
    }
    switch (kind) {
    case RunNoteKind::TableDecision:
        // Calling an empty std::function throws, so a decision nobody listens for is dropped here.
        if (tableDecided) {
            tableDecided(subject, *static_cast<const TableDecision*>(body));
        }
        break;
    case RunNoteKind::StorageWalk:
        if (walkBegun) {
            walkBegun(*static_cast<const EFI_GUID*>(subject),
                      *static_cast<const StorageWalk*>(body));
        }
        break;
    case RunNoteKind::StartupRecords: {
        const auto& records = *static_cast<const StartupRecords*>(body);
        // emplace replaces what an earlier note left, so the last start-up records given stand.
        northConfig.emplace(records.NorthConfig, records.NorthConfig + sizeof(records.NorthConfig));
        cpuConfig.emplace(records.CpuConfig, records.CpuConfig + sizeof(records.CpuConfig));
        break;
    }
    case RunNoteKind::NvsWrite: {
        const auto& note = *static_cast<const nvs::NvsWriteNote*>(body);
        // The bytes are copied, so later changes to the source leave this entry alone. A write, a
        // gate read and a write get orders 0, 1 and 2 across the two lists.
        nvsWrites.push_back({next_++, subject, note.Destination,
                             std::vector<uint8_t>(note.Bytes, note.Bytes + note.Size)});
        break;
    }
    case RunNoteKind::NvsGate: {
        const auto& note = *static_cast<const nvs::NvsGateNote*>(body);
        gateReads.push_back(
            {next_++, subject, note.Input, note.Holds != 0, note.Missing != 0, note.At, note.Size});
        break;
    }
    case RunNoteKind::PcdRead: {
        const auto& note = *static_cast<const PcdReadNote*>(body);
        if (note.NoProtocol) {
            pcdReadWithoutProtocol = true;
        } else {
            pcdReads[note.Token] = note.Value;
        }
        break;
    }
    }
}

// The pointer leads into gateReads, so a later gate note that grows the vector can leave it
// dangling.
const RunRecord::GateRead* RunRecord::LastRead(const void* gate) const {
    // The test comes before the decrement: the body sees size - 1 down to 0, and an empty list
    // ends at once without wrapping.
    for (size_t i = gateReads.size(); i-- > 0;) {
        if (gateReads[i].gate == gate) {
            return &gateReads[i];
        }
    }
    return nullptr;
}

const RunRecord::GateRead* RunRecord::LastRead(const void* gate, uint16_t at) const {
    for (size_t i = gateReads.size(); i-- > 0;) {
        if (gateReads[i].gate == gate && gateReads[i].at == at) {
            return &gateReads[i];
        }
    }
    return nullptr;
}

} // namespace model
