#include "sim/firmware_board.h"

#include <stdexcept>

#include "driver/core/efi_guids.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/image_reader.h"
#include "sim/firmware_image/variable_store.h"

namespace sim {
namespace {

struct ReadImageFile {
    std::vector<uint8_t> bytes;
    std::vector<fwimage::Node> volumes;
};

ReadImageFile Read(const std::string& path, std::vector<model::FileIdentity>& inputs) {
    ReadImageFile file;
    model::FileIdentity identity;
    file.bytes = model::ReadInputFile(path, fwimage::FIRMWARE_IMAGE_LIMIT, &identity);
    inputs.push_back(identity);
    try {
        file.volumes = fwimage::ReadImage(file.bytes);
    } catch (const fwimage::ImageError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    return file;
}

bool HasVariableStore(const fwimage::Node& node) {
    if (node.kind == fwimage::Node::Kind::VariableStore) {
        return true;
    }
    for (const fwimage::Node& child : node.children) {
        if (HasVariableStore(child)) {
            return true;
        }
    }
    return false;
}

bool HasVariableStore(const std::vector<fwimage::Node>& volumes) {
    for (const fwimage::Node& v : volumes) {
        if (HasVariableStore(v)) {
            return true;
        }
    }
    return false;
}

std::optional<std::vector<model::Board::Table>> StorageFile(const ReadImageFile& image,
                                                            const std::string& path,
                                                            const EFI_GUID& name,
                                                            const char* walk) {
    auto sections = fwimage::RawSectionsOfFile(image.volumes, name);
    if (!sections) {
        return std::nullopt;
    }
    std::vector<model::Board::Table> tables;
    for (size_t i = 0; i < sections->size(); ++i) {
        tables.push_back({path + ":" + walk + "#" + std::to_string(i), (*sections)[i]});
    }
    return tables;
}

} // namespace

void UseFirmwareImages(model::Board& board, const std::optional<std::string>& image,
                       const std::optional<std::string>& vars,
                       std::vector<model::FileIdentity>& inputs) {
    std::optional<ReadImageFile> flash;
    if (image) {
        flash = Read(*image, inputs);
        board.storageFile1 =
            StorageFile(*flash, *image, ACPI_TABLE_STORAGE_FILE1_GUID, model::STORAGE_FILE1_WALK);
        board.storageFile2 =
            StorageFile(*flash, *image, ACPI_TABLE_STORAGE_FILE2_GUID, model::STORAGE_FILE2_WALK);
    }
    std::optional<ReadImageFile> store;
    if (vars) {
        store = Read(*vars, inputs);
        if (!HasVariableStore(store->volumes)) {
            throw std::runtime_error(*vars + ": the image holds no variable store");
        }
    } else if (flash && HasVariableStore(flash->volumes)) {
        store = std::move(flash);
    } else {
        throw std::runtime_error(*image + ": the image holds no variable store; give the "
                                          "variables image with --vars VARS");
    }
    board.variables.clear();
    for (const fwimage::StoredVariable& v : fwimage::VariablesOf(store->volumes)) {
        board.variables.push_back({v.name, v.guid, v.attributes, v.data});
    }
}

std::vector<uint8_t> VariablesImageOf(const model::Board& board, const std::string& vars,
                                      std::vector<model::FileIdentity>& inputs) {
    ReadImageFile image = Read(vars, inputs);
    std::vector<fwimage::StoredVariable> variables;
    for (const model::Board::VariableValue& v : board.variables) {
        variables.push_back({v.name, v.guid, v.attributes, v.data});
    }
    // The store is in the first volume of non-volatile data; the rest of the image (a fault-
    // tolerant write area, spare blocks) stays as it is.
    for (const fwimage::Node& volume : image.volumes) {
        if (!HasVariableStore(volume)) {
            continue;
        }
        try {
            std::vector<uint8_t> written = fwimage::WithVariables(
                std::span(image.bytes).subspan(volume.offset, volume.size), variables);
            std::copy(written.begin(), written.end(), image.bytes.begin() + volume.offset);
        } catch (const fwimage::ImageError& e) {
            throw std::runtime_error(vars + ": " + e.what());
        }
        return image.bytes;
    }
    throw std::runtime_error(vars + ": the image holds no variable store");
}

} // namespace sim
