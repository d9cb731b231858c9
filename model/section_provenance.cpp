#include "model/section_provenance.h"

#include <algorithm>

namespace model {

void SectionProvenance::NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames) {
    sectionWalkNames_[file] = std::move(walkNames);
}

void SectionProvenance::Record(const EFI_GUID& file, UINTN instance,
                               const std::vector<uint8_t>& section, const void* buffer) {
    size_t& walks = sectionWalks_[file];
    if (instance == 0) {
        ++walks;
    }
    size_t walk = std::max<size_t>(walks, 1);
    auto named = sectionWalkNames_.find(file);
    SectionRead read;
    read.source = named == sectionWalkNames_.end() || named->second.empty()
                      ? GuidText(file)
                      : named->second[std::min(walk, named->second.size()) - 1];
    read.source += "#" + std::to_string(instance);
    if (section.size() >= 4) {
        read.signature.assign(reinterpret_cast<const char*>(section.data()), 4);
    }
    if (section.size() >= 24) {
        read.oemTableId.assign(reinterpret_cast<const char*>(section.data()) + 16, 8);
    }
    read.sectionSize = section.size();
    if (section.size() >= 8) {
        read.storedLength = static_cast<uint32_t>(section[4]) | section[5] << 8 | section[6] << 16 |
                            static_cast<uint32_t>(section[7]) << 24;
    }
    sectionBuffers_[buffer] = sectionsRead_.size();
    sectionsRead_.push_back(read);
}

SectionProvenance::SectionRead* SectionProvenance::Of(const void* buffer) {
    auto it = sectionBuffers_.find(buffer);
    return it == sectionBuffers_.end() ? nullptr : &sectionsRead_[it->second];
}

} // namespace model
