// Where the driver's tables come from. Every RAW section a firmware volume serves is recorded
// with a source name, "<walk name>#<instance>"; a walk over a file begins at each read of
// instance 0, and walk k of a file takes the k-th of its names (the last one for later walks, the
// file GUID when it has none). A live section buffer is remembered until it is freed, so a driver
// install from that buffer carries the section's source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/acpi/table_decision.h"
#include "driver/core/efi_types.h"
#include "model/address_list.h"
#include "model/efi_names.h"

namespace model {

class SectionProvenance {
public:
    struct SectionRead {
        std::string source;
        std::string signature;  // as stored
        std::string oemTableId; // as stored, 8 bytes
        size_t sectionSize = 0;
        uint32_t storedLength = 0; // the header's Length as stored; 0 when the section is shorter
        bool installCalled = false;
        EFI_STATUS installStatus = EFI_SUCCESS;
        // What the driver recorded for the section: the rule that decided and what it read.
        std::optional<TableDecision> decision;
    };

    void NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames);
    // Records a section served into a live buffer.
    void Record(const EFI_GUID& file, UINTN instance, const std::vector<uint8_t>& section,
                const void* buffer);
    // The read a live section buffer holds, or null.
    SectionRead* Of(const void* buffer);
    // A buffer freed: it holds no section any more.
    void Forget(const void* buffer) { liveBuffers_.Erase(buffer); }
    const std::vector<SectionRead>& Reads() const { return sectionsRead_; }

private:
    struct FileWalks {
        std::vector<std::string> names;
        size_t begun = 0;
    };
    std::map<EFI_GUID, FileWalks, GuidOrder> walks_; // by file
    std::vector<SectionRead> sectionsRead_;
    AddressList<size_t> liveBuffers_; // live section buffers -> sectionsRead_ index
};

} // namespace model
