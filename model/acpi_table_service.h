// The model's ACPI table service: EFI_ACPI_TABLE_PROTOCOL.InstallAcpiTable (UEFI 2.10, 20.2)
// and EFI_ACPI_SDT_PROTOCOL.GetAcpiTable (PI 1.8 vol. 5, 9.1). Installed tables are copies in
// physical memory with their checksum set; every FADT points at the first FACS and DSDT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/physical_memory.h"
#include "model/protocol_database.h"
#include "model/section_provenance.h"
#include "model/trace.h"

namespace model {

struct InstalledTable {
    uint64_t address = 0;
    uint32_t length = 0;
    UINTN key = 0;
    std::string source; // who installed it: "preinstalled#0", "driver", ...
};

class AcpiTableService {
public:
    AcpiTableService(Trace& trace, PhysicalMemory& memory, ProtocolDatabase& protocols,
                     SectionProvenance& sections)
        : trace_(trace), memory_(memory), protocols_(protocols), sections_(sections) {}

    // Installs an ACPI table as the platform had done before the driver started; returns its key,
    // or 0 when its copy does not fit in the memory left.
    UINTN PreinstallTable(const std::vector<uint8_t>& table, const std::string& source);

    // The platform's own table installer after the driver (OVMF's installs QEMU's tables at
    // boot-manager time): installs the tables in order, as source#N; when the service refuses
    // one (a second table of a single-instance signature) and withdraw is set, it uninstalls
    // every table it installed, as OVMF's installer does, and installs no more. Returns how many
    // it left installed.
    size_t InstallLater(const std::vector<std::vector<uint8_t>>& tables, bool withdraw,
                        const std::string& source);

    // Signatures of which the service keeps one table only, as some firmware does for the FADT,
    // FACS and DSDT: once one is installed, every later install of that signature, a reinstall
    // of the installed table's own buffer included, is refused with EFI_ACCESS_DENIED and
    // changes nothing. Without this, a second table is installed beside the first and an FADT's
    // own buffer replaces it in place.
    void SetSingleInstance(std::vector<std::string> signatures) {
        singleInstance_ = std::move(signatures);
    }
    const std::vector<InstalledTable>& InstalledTables() const { return tables_; }
    // The installed tables as the XSDT and the RSDT list them, as indexes into InstalledTables():
    // the FADT first, then the others in install order, as OVMF's table service lists them
    // whatever the order of installs; the FACS and the DSDT are reached through the FADT and
    // listed in neither (ACPI 6.5, 5.2.7 and 5.2.8).
    std::vector<size_t> RootTableOrder() const;

    // Failure injection.
    // Decides the status of each driver InstallAcpiTable call (call index from 0, the table).
    std::function<EFI_STATUS(size_t call, const uint8_t* table, UINTN size)> acpiInstallStatus;
    // GetAcpiTable: a status other than SUCCESS is returned instead of the table at that index;
    // acpiGetTableSource names which installed table an index yields (default: the index itself).
    std::function<EFI_STATUS(UINTN index)> acpiGetTableStatus;
    std::function<UINTN(UINTN index)> acpiGetTableSource;

    EFI_STATUS AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                UINTN AcpiTableBufferSize, UINTN* TableKey);
    EFI_STATUS AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                            EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey);

private:
    bool IsSingleInstance(const std::string& signature) const;
    bool Installed(const std::string& signature) const;
    // The new table's key, or 0 when the copy does not fit.
    UINTN InstallTableCopy(const uint8_t* table, UINTN size, const std::string& source);
    // Points FADTs at the first FACS and DSDT installed (their FIRMWARE_CTRL, DSDT and X_DSDT)
    // and sets their checksums: the FADT at index when one is installed, every FADT when the
    // first FACS or DSDT is, as a firmware's table service links them (never on other tables,
    // so that installing many tables stays linear).
    void LinkFadt(size_t index);
    void TableAdded(size_t index);

    Trace& trace_;
    PhysicalMemory& memory_;
    ProtocolDatabase& protocols_;
    SectionProvenance& sections_;
    std::vector<InstalledTable> tables_;
    std::vector<uint8_t*> tableBytes_; // each installed table's bytes, in tables_ order
    std::vector<size_t> fadts_;        // indices of the installed FADTs
    uint64_t firstFacs_ = 0, firstDsdt_ = 0;
    std::unordered_map<uint64_t, size_t> indexAt_; // tables_ by address
    std::unordered_set<std::string> signatures_;   // of every installed table with one
    std::vector<std::string> singleInstance_;
    size_t driverInstallCalls_ = 0;
    UINTN nextTableKey_ = 1;
};

} // namespace model
