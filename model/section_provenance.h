// Where the driver's tables come from. Every RAW section a firmware volume serves is recorded
// with a source name, "<walk name>#<instance>": the driver tells which walk over the file begins
// (StorageWalk, driver/acpi/table_decision.h), and the walk takes the file's name for that kind
// (the last one the file has, or the file GUID when it has none or no walk was told). A live
// section buffer is remembered until it is freed, so a driver install from that buffer carries
// the section's source.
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

    // walkNames[k]: the name of the walk of kind k (StorageWalk) over the file.
    void NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames);
    // The driver begins a walk of this kind over the file.
    void BeginWalk(const EFI_GUID& file, StorageWalk walk) { walks_[file].current = walk; }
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
        std::optional<StorageWalk> current;
    };
    std::map<EFI_GUID, FileWalks, GuidOrder> walks_; // by file
    std::vector<SectionRead> sectionsRead_;
    AddressList<size_t> liveBuffers_; // live section buffers -> sectionsRead_ index
};

} // namespace model
