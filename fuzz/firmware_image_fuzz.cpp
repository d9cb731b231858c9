// A firmware image through the image reader and the insertion: whatever the bytes, the reader
// returns the image's volumes or refuses with one ImageError of one line naming an offset; when
// it reads the image, adding a small FFS file either refuses the same way or gives an image that
// reads back with the file in it, the same length as the input.
//
// Input: the image.
#include "fuzz/fuzz_support.h"
#include "model/efi_names.h"
#include "sim/firmware_image/ffs_writer.h"
#include "sim/firmware_image/image_insert.h"
#include "sim/firmware_image/image_reader.h"

namespace {

constexpr EFI_GUID ADDED_FILE = {
    0x5e1f0a37, 0x2b44, 0x4c9e, {0x8d, 0x01, 0x6a, 0x3c, 0x90, 0x7e, 0x11, 0x42}};

void CheckRefusal(const fwimage::ImageError& e) {
    std::string message = e.what();
    if (message.find('\n') != std::string::npos ||
        (message.find("offset 0x") == std::string::npos &&
         message.rfind("no firmware volume", 0) != 0)) {
        fuzzing::Finding("a refusal that is not one line naming an offset: " + message);
    }
}

bool HoldsAddedFile(const fwimage::Node& node) {
    if (node.kind == fwimage::Node::Kind::File && model::EqualGuids(*node.guid, ADDED_FILE)) {
        return true;
    }
    for (const fwimage::Node& child : node.children) {
        if (HoldsAddedFile(child)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> image(data, size);
    try {
        fwimage::ReadImage(image);
    } catch (const fwimage::ImageError& e) {
        CheckRefusal(e);
        return 0;
    } catch (const std::exception& e) {
        fuzzing::Finding(std::string("the reader threw other than ImageError: ") + e.what());
    }
    fwimage::Bytes file = fwimage::FfsFile(ADDED_FILE, fwimage::EFI_FV_FILETYPE_FREEFORM,
                                           {fwimage::Section(EFI_SECTION_RAW, {1, 2, 3})});
    try {
        fwimage::Insertion inserted = fwimage::InsertFiles(image, {{"added.ffs", file}});
        if (inserted.image.size() != size) {
            fuzzing::Finding("insertion changed the image's length");
        }
        bool found = false;
        for (const fwimage::Node& volume : fwimage::ReadImage(inserted.image)) {
            found = found || HoldsAddedFile(volume);
        }
        if (!found) {
            fuzzing::Finding("the inserted image does not hold the added file");
        }
    } catch (const fwimage::ImageError& e) {
        CheckRefusal(e);
    } catch (const std::exception& e) {
        fuzzing::Finding(std::string("insertion threw other than ImageError: ") + e.what());
    }
    return 0;
}
