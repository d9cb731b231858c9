#include "model/section_provenance.h"

#include <algorithm>

namespace model {

void SectionProvenance::NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames) {
    walks_[file].names = std::move(walkNames);
}

void SectionProvenance::Record(const EFI_GUID& file, UINTN instance,
                               const std::vector<uint8_t>& section, const void* buffer) {
    FileWalks& walks = walks_[file];
    if (instance == 0) {
        ++walks.begun;
    }
    size_t walk = std::max<size_t>(walks.begun, 1);
    if (sectionsRead_.empty()) {
        // A start-up reads a few dozen sections: room for them from the first, so that the
        // records are not moved again and again while the list grows.
        sectionsRead_.reserve(64);
    }
    SectionRead& read = sectionsRead_.emplace_back();
    read.source =
        walks.names.empty() ? GuidText(file) : walks.names[std::min(walk, walks.names.size()) - 1];
    read.source += '#';
    read.source += std::to_string(instance);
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
    liveBuffers_.Set(buffer, sectionsRead_.size() - 1);
}

SectionProvenance::SectionRead* SectionProvenance::Of(const void* buffer) {
    size_t* read = liveBuffers_.Find(buffer);
    return read == nullptr ? nullptr : &sectionsRead_[*read];
}

} // namespace model
