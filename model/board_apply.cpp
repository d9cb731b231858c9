// Applying a parsed board to the firmware and hardware models.
#include <map>
#include <string>
#include <utility>

#include "driver/core/efi_guids.h"
#include "model/board.h"
#include "model/efi_names.h"
#include "model/hob_builder.h"

namespace model {

namespace {

// What a board is told when the model's memory cannot hold what it describes.
std::string DoesNotFit(const std::string& what, FirmwareModel& firmware, const std::string& less) {
    // The free space is read when the message is built, so for a preinstalled table it is what the
    // HOB list and the tables before it have left, not the size the model started with.
    return "the board's " + what + " does not fit in the firmware memory the model has left (" +
           std::to_string(firmware.Memory().FreeSpace()) +
           " bytes, shared by tables, HOBs, pages and pool); give " + less;
}

} // namespace

// The order of steps carries meaning here: later writes override earlier ones, and the protocols
// go in once the state above them is set. A throw leaves the models half configured, so they
// cannot be used after one. The acpi.later tables are not installed here.
void ApplyBoard(const Board& board, FirmwareModel& firmware, HardwareModel& hardware) {
    for (const Board::VariableValue& v : board.variables) {
        firmware.SetVariable(v.name, v.guid, v.data, v.attributes);
    }
    for (const auto& [token, value] : board.pcd) {
        firmware.SetPcd(static_cast<UINTN>(token), value);
    }
    if (board.hobList) {
        HobListBuilder hobs;
        for (const Board::GuidHob& hob : board.hobsBefore) {
            hobs.AddGuid(hob.guid, hob.data);
        }
        // An absent platformInfo adds no HOB, while an empty one still adds a HOB without data. It
        // follows the "before" HOBs, so a walk of the list meets those first.
        if (board.platformInfo) {
            hobs.AddGuid(PLATFORM_INFO_HOB_GUID, *board.platformInfo);
        }
        std::vector<uint8_t> list = hobs.End();
        // Taken before the list is moved away, since the error message still needs it.
        size_t size = list.size();
        if (!firmware.SetHobList(std::move(list))) {
            throw BoardError(DoesNotFit("HOB list (" + std::to_string(size) + " bytes)", firmware,
                                        "fewer or smaller HOBs"));
        }
    } else {
        firmware.SetHobList(std::nullopt);
    }
    hardware.SetCpuSignature(board.cpuSignature);
    hardware.SetMsr(0xCE, board.msrCe);
    firmware.SetProcessors(board.processors, board.bootProcessor);

    for (const Board::PciFunction& function : board.pci) {
        hardware.PciFunction(function.bus, function.device, function.function);
        for (const auto& [offset, value] : function.bytes) {
            hardware.SetPci8(function.bus, function.device, function.function, offset, value);
        }
    }
    // Runs after the "pci" functions, so "chipset" wins where both describe 0:31.0: the device ID
    // fills offsets 2 and 3, and the revision offset 8.
    if (board.chipsetDeviceId) {
        hardware.SetPci16(0, 31, 0, 2, *board.chipsetDeviceId);
        hardware.SetPci8(0, 31, 0, 8, board.chipsetRevision);
    }
    hardware.SetSidebandHidden(board.sidebandHidden);
    for (const auto& [address, value] : board.mmio) {
        hardware.SetMmio32(address, value);
    }
    hardware.SetEcResponse(0x8A, {board.ecData});
    hardware.SetEcStuck(board.ecStuck);
    hardware.SetSuperIo(board.superIoIndex, board.superIoData);

    firmware.SetPciIoFunctions(board.pciIo);
    firmware.SetPolicyByte1(board.policyByte1);
    firmware.SetMissing(board.missing);
    // One volume holds the storage files the board lists; a file it leaves out does not exist.
    std::map<std::string, FirmwareModel::FirmwareFile> files;
    // Indexing the map creates the file even when its list is empty, so an empty list gives a file
    // without tables and nullopt gives no file. With neither file listed, no volume is added at
    // all.
    auto addFile = [&](const EFI_GUID& guid,
                       const std::optional<std::vector<Board::Table>>& tables) {
        if (tables) {
            FirmwareModel::FirmwareFile& file = files[GuidText(guid)];
            for (const Board::Table& t : *tables) {
                file.push_back(t.bytes);
            }
        }
    };
    addFile(ACPI_TABLE_STORAGE_FILE1_GUID, board.storageFile1);
    addFile(ACPI_TABLE_STORAGE_FILE2_GUID, board.storageFile2);
    if (!files.empty()) {
        firmware.AddFirmwareVolume(std::move(files));
    }
    firmware.NameSectionWalks(ACPI_TABLE_STORAGE_FILE1_GUID, {STORAGE_FILE1_WALK});
    firmware.NameSectionWalks(ACPI_TABLE_STORAGE_FILE2_GUID, {STORAGE_FILE2_WALK, BOARD_XHCI_WALK});
    firmware.InstallPlatformProtocols();
    firmware.SetAcpiSingleInstance(board.acpiSingleInstance);
    for (size_t i = 0; i < board.preinstalled.size(); ++i) {
        const Board::Table& table = board.preinstalled[i];
        // The table service numbers its keys from 1, which leaves 0 free to mean that nothing was
        // installed. Sources count from 0, so the first table is "preinstalled#0".
        if (firmware.PreinstallTable(table.bytes, "preinstalled#" + std::to_string(i)) == 0) {
            throw BoardError(DoesNotFit("acpi.preinstalled: \"" + table.path + "\" (" +
                                            std::to_string(table.bytes.size()) + " bytes)",
                                        firmware, "fewer or smaller tables"));
        }
    }
}

} // namespace model
