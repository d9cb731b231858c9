// The model's firmware volumes (EFI_FIRMWARE_VOLUME2_PROTOCOL, PI 1.8 vol. 3, 3.4.1): files of
// RAW sections by file GUID, one protocol instance per volume in handle order. Every section read
// is served into a pool buffer and recorded in the section provenance.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/efi_names.h"
#include "model/memory_pool.h"
#include "model/protocol_database.h"
#include "model/section_provenance.h"
#include "model/trace.h"

namespace model {

class FirmwareVolumes {
public:
    FirmwareVolumes(Trace& trace, MemoryPool& pool, ProtocolDatabase& protocols,
                    SectionProvenance& sections)
        : trace_(trace), pool_(pool), protocols_(protocols), sections_(sections) {}

    // A file's RAW sections, in instance order.
    using FirmwareFile = std::vector<std::vector<uint8_t>>;
    // Adds a volume after the others; files are named by their GUID's text.
    void AddFirmwareVolume(std::map<std::string, FirmwareFile> filesByGuidText);
    size_t Count() const { return volumes_.size(); }

    EFI_STATUS FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer, UINTN* BufferSize,
                          EFI_FV_FILETYPE* FoundType, EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                          UINT32* AuthenticationStatus);
    EFI_STATUS FvReadSection(void* Fv, const EFI_GUID* NameGuid, EFI_SECTION_TYPE SectionType,
                             UINTN SectionInstance, void** Buffer, UINTN* BufferSize,
                             UINT32* AuthenticationStatus);

private:
    const FirmwareFile* FileOf(size_t volume, const EFI_GUID& file) const;

    Trace& trace_;
    MemoryPool& pool_;
    ProtocolDatabase& protocols_;
    SectionProvenance& sections_;
    std::vector<std::map<std::string, FirmwareFile>> volumes_;
    // The files of each volume whose name is a GUID's text, by that GUID: a read finds its file
    // without formatting the GUID it is asked for.
    std::vector<std::map<EFI_GUID, const FirmwareFile*, GuidOrder>> filesByGuid_;
};

} // namespace model
