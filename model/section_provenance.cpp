/*
 * Makes a record for each section served and ties the buffer to that record's index. The source
 * name depends on the walk last begun over the file, so the names and the walk must be set before
 * Record runs. Records are only appended, which keeps the stored indexes right, but a pointer from
 * Of may dangle after the next Record.
 */
#include "model/section_provenance.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "driver/acpi/acpi_header.h"
#include "model/run_records.h"

namespace model {

void SectionProvenance::NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames) {
    walks_[file].names = std::move(walkNames);
}

void SectionProvenance::Record(const EFI_GUID& file, UINTN instance,
                               const std::vector<uint8_t>& section, const void* buffer) {
    // operator[] adds an empty entry for a file never named, which then falls back to its GUID
    // text.
    const FileWalks& walks = walks_[file];
    // The record is made whole and moved into the list: assigning to the strings of a record
    // already in place costs more than all the rest of it.
    std::string source = GuidText(file);
    if (!walks.names.empty() && walks.current) {
        // A kind beyond the list is clamped: with two names, kind 3 takes names[1].
        source = walks.names[std::min<size_t>(static_cast<size_t>(*walks.current),
                                              walks.names.size() - 1)];
    }
    char number[24] = "#";
    // to_chars writes no terminator, so the pointer it returns marks the end: instance 2 appends
    // "#2".
    source.append(number, std::to_chars(number + 1, std::end(number), instance).ptr);
    const char* bytes = reinterpret_cast<const char*>(section.data());
    uint32_t storedLength =
        section.size() >= ACPI_HEADER_LENGTH + 4 ? Read32(section.data(), ACPI_HEADER_LENGTH) : 0;
    std::string signature = section.size() >= 4 ? std::string(bytes, 4) : "";
    std::string oemTableId =
        section.size() >= ACPI_HEADER_OEM_TABLE_ID + ACPI_OEM_TABLE_ID_SIZE
            ? std::string(bytes + ACPI_HEADER_OEM_TABLE_ID, ACPI_OEM_TABLE_ID_SIZE)
            : "";
    AddRecord(sectionsRead_,
              SectionRead{std::move(source), std::move(signature), std::move(oemTableId),
                          section.size(), storedLength, false, EFI_SUCCESS, std::nullopt});
    liveBuffers_.Set(buffer, sectionsRead_.size() - 1);
}

SectionProvenance::SectionRead* SectionProvenance::Of(const void* buffer) {
    size_t* read = liveBuffers_.Find(buffer);
    return read == nullptr ? nullptr : &sectionsRead_[*read];
}

} // namespace model
