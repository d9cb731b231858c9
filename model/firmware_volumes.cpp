#include "model/firmware_volumes.h"

#include <cstdio>
#include <cstring>

namespace model {

void FirmwareVolumes::AddFirmwareVolume(std::map<std::string, FirmwareFile> filesByGuidText) {
    volumes_.push_back(std::move(filesByGuidText));
    // A map's nodes stay where they are when the map moves, so these pointers outlive the
    // growth of volumes_.
    std::map<EFI_GUID, const FirmwareFile*, GuidOrder> byGuid;
    for (const auto& [text, file] : volumes_.back()) {
        EFI_GUID guid{};
        unsigned d4[8];
        if (std::sscanf(text.c_str(), "%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x", &guid.Data1,
                        &guid.Data2, &guid.Data3, &d4[0], &d4[1], &d4[2], &d4[3], &d4[4], &d4[5],
                        &d4[6], &d4[7]) != 11) {
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            guid.Data4[i] = static_cast<uint8_t>(d4[i]);
        }
        if (GuidText(guid) == text) { // a read names its file by exactly this text
            byGuid[guid] = &file;
        }
    }
    filesByGuid_.push_back(std::move(byGuid));
}

const FirmwareVolumes::FirmwareFile* FirmwareVolumes::FileOf(size_t volume,
                                                             const EFI_GUID& file) const {
    const auto& files = filesByGuid_[volume];
    auto it = files.find(file);
    return it == files.end() ? nullptr : it->second;
}

EFI_STATUS FirmwareVolumes::FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer,
                                       UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                       EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* Auth) {
    ProtocolDatabase::ProtocolInstance* volume = protocols_.Instance(Fv, "fv", "Fv.ReadFile");
    if (volume == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const FirmwareFile* found = FileOf(volume->index, *NameGuid);
    EFI_STATUS status = EFI_NOT_FOUND;
    if (found != nullptr) {
        status = EFI_SUCCESS;
        // The file's data as a volume stores it: each section with its 4-byte header, every one
        // but the last padded to 4 bytes (PI 1.8 vol. 3, 3.2.5).
        UINTN size = 0;
        for (const auto& section : *found) {
            size = (size + 3) / 4 * 4 + section.size() + 4;
        }
        if (Buffer != nullptr) {
            // The model serves size probes only; a read of the file's data, into the caller's
            // buffer or a new one, is refused rather than answered with nothing.
            status = EFI_UNSUPPORTED;
        } else {
            if (BufferSize)
                *BufferSize = size;
            if (FoundType)
                *FoundType = 0x02; // EFI_FV_FILETYPE_FREEFORM
            if (FileAttributes)
                *FileAttributes = 0;
            if (Auth)
                *Auth = 0;
        }
    }
    trace_.Add([&] {
        return "Fv.ReadFile vol=" + std::to_string(volume->index) + " " + GuidText(*NameGuid) +
               " -> " + StatusName(status);
    });
    return status;
}

EFI_STATUS FirmwareVolumes::FvReadSection(void* Fv, const EFI_GUID* NameGuid,
                                          EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                          void** Buffer, UINTN* BufferSize, UINT32* Auth) {
    ProtocolDatabase::ProtocolInstance* volume = protocols_.Instance(Fv, "fv", "Fv.ReadSection");
    if (volume == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto call = [&] {
        return "Fv.ReadSection vol=" + std::to_string(volume->index) + " " + GuidText(*NameGuid) +
               " instance=" + std::to_string(SectionInstance);
    };
    const FirmwareFile* found = FileOf(volume->index, *NameGuid);
    EFI_STATUS status = EFI_NOT_FOUND;
    if (Buffer == nullptr || BufferSize == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else if (found != nullptr && SectionType == EFI_SECTION_RAW &&
               SectionInstance < found->size()) {
        const auto& section = (*found)[SectionInstance];
        if (*Buffer != nullptr) {
            status = EFI_UNSUPPORTED; // the model serves pool-allocating reads only
        } else {
            trace_.Add(
                [&] { return call() + " -> SUCCESS size=" + std::to_string(section.size()); });
            void* pool = nullptr;
            status = pool_.AllocatePool(EfiBootServicesData, section.size(), &pool);
            if (status != EFI_SUCCESS) {
                // The section was found but there is no pool to read it into.
                trace_.Add([&] { return call() + " -> " + StatusName(status); });
                return status;
            }
            if (!section.empty()) {
                std::memcpy(pool, section.data(), section.size());
            }
            sections_.Record(*NameGuid, SectionInstance, section, pool);
            *Buffer = pool;
            *BufferSize = section.size();
            if (Auth)
                *Auth = 0;
            return EFI_SUCCESS;
        }
    }
    trace_.Add([&] { return call() + " -> " + StatusName(status); });
    return status;
}

} // namespace model
