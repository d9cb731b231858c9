// The bytes that differ between two copies of a table, by what they are: header fields by name,
// the FADT's fields by name, the MADT's structures, AML names that were hidden, the GNVS region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Bytes of an installed table that differ from the stored ones, by what they are: header fields
// by name, the FADT's fields by name, AML names that were hidden, the GNVS region.
struct ByteChange {
    std::string what;
    size_t offset = 0, size = 0;
};
std::vector<ByteChange> ClassifyChanges(const std::vector<uint8_t>& before,
                                        const std::vector<uint8_t>& after);

// The four bytes at offset as text (an AML name, a signature); "" past the end.
std::string Text4(const std::vector<uint8_t>& bytes, size_t offset);

} // namespace sim
