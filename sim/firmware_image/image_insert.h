// Adding FFS files to a firmware image built already: into the volume that holds the DXE
// drivers, inside the compressed section that holds that volume where it is one. Every volume
// keeps its length and place (a volume that grows no longer fits its flash layout, and an image
// whose volumes move does not boot); what holds a changed section is rebuilt around it: section
// sizes, file sizes and checksums, the compressed data encoded again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fwimage {

struct Insertion {
    std::vector<uint8_t> image;
    std::vector<std::string> report; // what changed, one line each, outermost change last
};

struct FfsInput {
    std::string name; // how messages name the file
    std::vector<uint8_t> bytes;
};

// Throws ImageError naming the offset, in one line, when a file is not an FFS file, a file of
// that name is in the volume already, the image has no volume of DXE drivers, or the result does
// not fit the flash layout.
Insertion InsertFiles(std::span<const uint8_t> image, const std::vector<FfsInput>& files);

} // namespace fwimage
