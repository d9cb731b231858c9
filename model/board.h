// Board files: a JSON description of one board (variables, PCD values, HOBs, processors, chipset,
// PCI, MMIO, embedded controller, Super-I/O, PCI I/O handles, policy, missing protocols and ACPI
// tables) that configures the firmware and hardware models. The format is described in
// README.md ("Board files").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "model/input_file.h"
#include "model/one_line.h"
#include "model/table_inputs.h"
#include "model/warnings.h"

namespace model {

// A malformed board: the message names the file, the key and what was expected.
class BoardError : public std::runtime_error {
public:
    explicit BoardError(const std::string& message) : std::runtime_error(OneLine(message)) {}
};

// The board text and the files it names. Read gets a path as the board wrote it, already checked
// to be relative and to stay inside the board's folder as written, and returns the file's bytes;
// Names lists a folder the board names. Both throw InputError, whose message says what is wrong
// with the file (missing, outside the board's folder, not a regular file, too large).
struct BoardSource {
    std::string name; // how messages name the board file
    std::string text;
    std::function<std::vector<uint8_t>(const std::string& path, const InputLimit& limit)> read;
    std::function<std::vector<std::string>(const std::string& folder)> names;
    // A table source the board names in a table list (IsTableSource): the table compiled from
    // it, at most limit.bytes long. Throws InputError (the message names the source and what
    // went wrong); unset, a board naming a source is refused.
    std::function<std::vector<uint8_t>(const std::string& path, const InputLimit& limit)> compile;
    // The files on disk read so far, the board file among them: a run never writes over them.
    std::shared_ptr<std::vector<FileIdentity>> filesRead =
        std::make_shared<std::vector<FileIdentity>>();
};

// Whether a table list entry names a source that is compiled into the table: an ASL source or a
// data-table source, by its suffix (.asl, .dsl, in any case).
bool IsTableSource(const std::string& path);

// A board file on disk; its paths are relative to its folder and are read through InputFolder.
// Throws BoardError when the file cannot be read (missing, not a regular file, larger than
// BOARD_FILE_LIMIT).
BoardSource BoardSourceFromFile(const std::string& path);

// How many tables a board may name in all its lists (preinstalled, acpidump, both storage
// files) together; a machine has a few dozen (README.md, "Board files").
inline constexpr size_t BOARD_TABLE_LIMIT = 4096;

struct Board {
    struct VariableValue {
        std::string name;
        EFI_GUID guid{};
        uint32_t attributes = 7;
        std::vector<uint8_t> data;
    };
    struct GuidHob {
        EFI_GUID guid{};
        std::vector<uint8_t> data;
    };
    struct PciFunction {
        uint8_t bus = 0, device = 0, function = 0;
        std::vector<std::pair<uint16_t, uint8_t>> bytes; // offset, value
    };
    struct Table {
        std::string path; // as the board names it, with the table's place in a dump or folder
        std::vector<uint8_t> bytes;
    };

    std::string description;

    std::vector<VariableValue> variables;
    std::map<uint64_t, uint64_t> pcd;
    bool hobList = true;
    std::optional<std::vector<uint8_t>> platformInfo;
    std::vector<GuidHob> hobsBefore;
    uint32_t cpuSignature = 0;
    uint64_t msrCe = 0;
    std::vector<FirmwareModel::Processor> processors{FirmwareModel::Processor{}};
    size_t bootProcessor = 0;
    std::optional<uint16_t> chipsetDeviceId; // nullopt: 0:31.0 is not given by "chipset"
    uint8_t chipsetRevision = 0;
    std::vector<PciFunction> pci;
    bool sidebandHidden = false;
    std::map<uint64_t, uint32_t> mmio;
    uint8_t ecData = 0;
    bool ecStuck = false;
    uint8_t superIoIndex = 0xFF;
    uint8_t superIoData = 0xFF;
    std::vector<std::optional<uint32_t>> pciIo;
    std::optional<uint8_t> policyByte1;
    std::vector<std::string> missing;
    std::vector<Table> preinstalled;
    std::vector<std::string> acpiSingleInstance; // signatures the table service keeps one of
    // The platform's own installer after End-of-DXE (acpi.later): its tables, and whether it
    // withdraws all of them when one is refused.
    std::vector<Table> installedLater;
    bool laterWithdrawnOnRefusal = false;
    std::optional<std::vector<Table>> storageFile1; // nullopt: the file does not exist
    std::optional<std::vector<Table>> storageFile2;
    Warnings warnings; // what reading the inputs found doubtful but usable
};

// Parses and checks the whole board, reading every file it names. Throws BoardError.
Board ParseBoard(const BoardSource& source);

// Configures the models from the board: everything the board describes, then the platform
// protocols, then the preinstalled tables in order. Call once, on fresh models. Throws
// BoardError when the model's memory cannot hold the HOB list or a preinstalled table.
void ApplyBoard(const Board& board, FirmwareModel& firmware, HardwareModel& hardware);

// The source names of the storage walks the driver tells of: the first storage file's table walk
// is "file1"; the second file's is "file2", and its walk for the board xHCI SSDT "xhci".
inline const char* const STORAGE_FILE1_WALK = "file1";
inline const char* const STORAGE_FILE2_WALK = "file2";
inline const char* const BOARD_XHCI_WALK = "xhci";
// The source name of the tables of acpi.later.
inline const char* const LATER_INSTALL = "later";

} // namespace model
