#include "tests/firmware/companion/firmware_facts.h"

#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/fadt_layout.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "driver/core/platform_hardware.h"
#include "driver/module/driver_entry.h"
#include "driver/nvs/global_nvs_area.h"
#include "tests/firmware/companion/console.h"

namespace {

EFI_SYSTEM_TABLE* g_system = nullptr;
EFI_BOOT_SERVICES* g_boot = nullptr;

// UEFI 2.10, 4.6: the ACPI 2.0 RSDP in the configuration table.
constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};

// The FACS shares only the signature and length fields with the common ACPI header, so PrintTable
// holds it to its own minimum size.
constexpr UINTN FACS_MIN_SIZE = 64;
// No table of this platform comes near this; a larger Length is a broken header.
constexpr UINT32 MAX_TABLE_LENGTH = 4u << 20;
// The PCD tokens the driver reads all lie in this range.
constexpr UINTN FIRST_DRIVER_PCD = 0xCF;
// Inclusive: 0xCF to 0x143 makes 117 tokens, with one line printed for each.
constexpr UINTN LAST_DRIVER_PCD = 0x143;
// The PCI functions the driver probes (bus, device, function), read through the driver's own
// configuration-space window.
constexpr UINT8 PROBED_PCI_FUNCTIONS[][3] = {{0, 31, 0}, {0, 31, 1}, {0, 23, 0}};
constexpr UINTN PCI_HEADER_BYTES = 256;
// Bounds the output of PrintProcessors; processors beyond it are counted in the "cpus" line but
// get no line of their own.
constexpr UINTN MAX_PROCESSORS = 64;
constexpr UINTN MAX_MEMORY_MAP = 64u << 10;

// Relies on the identity mapping that UEFI keeps during boot services, where a physical address is
// also a valid pointer. Address 0 becomes a null pointer, which callers have to rule out before
// reading.
const UINT8* AtAddress(UINT64 Address) {
    return reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(Address));
}

bool IsFacs(const UINT8* Table) {
    return __builtin_memcmp(Table, "FACS", 4) == 0;
}

// The FACS has no checksum; the bytes of every other table sum to 0.
const char* ChecksumState(const UINT8* Table, UINT32 Length) {
    if (IsFacs(Table)) {
        return "none";
    }
    UINT8 sum = 0;
    // The sum wraps modulo 256, so bytes adding up to 0x300 count as "ok" and 0x301 as "bad".
    // Length must already have been checked, since this many bytes are read.
    for (UINT32 i = 0; i < Length; ++i) {
        sum = static_cast<UINT8>(sum + Table[i]);
    }
    return sum == 0 ? "ok" : "bad";
}

// One table: "fw:table SOURCE INDEX SIG ADDRESS LENGTH CHECKSUM", then its bytes unless
// WithBytes is false. A Length too small or implausibly large prints the line alone, "broken".
void PrintTable(const char* Source, UINTN Index, UINT64 Address, bool WithBytes = true) {
    const UINT8* table = AtAddress(Address);
    UINT32 length = 0;
    bool usable = false;
    {
        // The block ends the life of line, which prints it before the hex lines below. Without the
        // block the bytes would come out ahead of their table line, and the log reader would have
        // no record to add them to. The early return for a null table prints its line the same
        // way.
        ConsoleLine line("table ");
        line.Text(Source).Text(" ").Hex(Index).Text(" ");
        if (table == nullptr) {
            line.Text("null");
            return;
        }
        char signature[5] = {};
        for (UINTN i = 0; i < 4; ++i) {
            // A space counts as unprintable here, so the signature stays one word and the log
            // reader's word count holds.
            signature[i] = table[i] > 0x20 && table[i] < 0x7F ? static_cast<char>(table[i]) : '?';
        }
        length = Read32(table, 4);
        // Decided before the checksum is taken or any bytes are dumped, so that neither runs over
        // a length from a broken header.
        usable = length >= (IsFacs(table) ? FACS_MIN_SIZE : ACPI_HEADER_SIZE) &&
                 length <= MAX_TABLE_LENGTH;
        line.Text(signature).Text(" ").Hex(Address, 8).Text(" ").Hex(length).Text(" ");
        line.Text(usable ? ChecksumState(table, length) : "broken");
    }
    if (usable && WithBytes) {
        PrintHexLines(table, length);
    }
}

void* Locate(const EFI_GUID& Guid) {
    void* interface = nullptr;
    EFI_STATUS status = g_boot->LocateProtocol(&Guid, nullptr, &interface);
    return EFI_ERROR(status) ? nullptr : interface;
}

// The type of the memory-map entry that holds Address, or ~0 when none does.
UINT32 MemoryTypeAt(UINT64 Address) {
    UINTN size = 0;
    UINTN key = 0;
    UINTN descriptorSize = 0;
    UINT32 version = 0;
    // With a size of 0 this call is expected to fail with EFI_BUFFER_TOO_SMALL and to report the
    // size needed; any other status gives up with ~0.
    EFI_STATUS status = g_boot->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version);
    if (status != EFI_BUFFER_TOO_SMALL || size > MAX_MEMORY_MAP) {
        return ~0u;
    }
    size += 4 * descriptorSize; // the pool allocation itself may add entries
    void* map = nullptr;
    if (EFI_ERROR(g_boot->AllocatePool(EfiBootServicesData, size, &map))) {
        return ~0u;
    }
    UINT32 type = ~0u;
    status = g_boot->GetMemoryMap(&size, static_cast<EFI_MEMORY_DESCRIPTOR*>(map), &key,
                                  &descriptorSize, &version);
    if (!EFI_ERROR(status) && descriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR)) {
        // Steps by the descriptor size the firmware reports, which UEFI allows to be larger than
        // the structure known here; stepping by sizeof would drift off the entries.
        for (UINTN at = 0; at + descriptorSize <= size; at += descriptorSize) {
            EFI_MEMORY_DESCRIPTOR entry;
            __builtin_memcpy(&entry, static_cast<UINT8*>(map) + at, sizeof(entry));
            // The first test keeps the subtraction from wrapping. For an entry at 0x7F000000 with
            // 0x10 pages of 4 KiB, 0x7F00FFFF lies at offset 0xFFFF and is inside, while
            // 0x7F010000 lies at offset 0x10000 and is outside.
            if (Address >= entry.PhysicalStart &&
                Address - entry.PhysicalStart < entry.NumberOfPages * EFI_PAGE_SIZE) {
                type = entry.Type;
                break;
            }
        }
    }
    g_boot->FreePool(map);
    return type;
}

// Asks for each token in every width rather than its declared one. The order Get8, Get16, Get32,
// Get64, GetBool is the order of the five answers in the log reader's pcd record, so the two must
// change together.
void PrintPcdAnswers() {
    auto* pcd = static_cast<PCD_PROTOCOL*>(Locate(PCD_PROTOCOL_GUID));
    if (pcd == nullptr) {
        ConsoleLine("pcd none");
        return;
    }
    for (UINTN token = FIRST_DRIVER_PCD; token <= LAST_DRIVER_PCD; ++token) {
        ConsoleLine("pcd ")
            .Hex(token)
            .Text(" ")
            .Hex(pcd->Get8(token))
            .Text(" ")
            .Hex(pcd->Get16(token))
            .Text(" ")
            .Hex(pcd->Get32(token))
            .Text(" ")
            .Hex(pcd->Get64(token))
            .Text(" ")
            .Hex(pcd->GetBool(token) ? 1 : 0);
    }
}

void PrintProcessors() {
    auto* mp = static_cast<EFI_MP_SERVICES_PROTOCOL*>(Locate(EFI_MP_SERVICES_PROTOCOL_GUID));
    if (mp == nullptr) {
        ConsoleLine("cpus none");
        return;
    }
    UINTN total = 0;
    UINTN enabled = 0;
    UINTN self = 0;
    EFI_STATUS status = mp->GetNumberOfProcessors(mp, &total, &enabled);
    EFI_STATUS whoAmI = mp->WhoAmI(mp, &self);
    // A failed WhoAmI shows as all ones, so it cannot be mistaken for processor 0.
    ConsoleLine("cpus ").Hex(status).Text(" ").Hex(total).Text(" ").Hex(enabled).Text(" ").Hex(
        EFI_ERROR(whoAmI) ? ~0ull : self);
    for (UINTN i = 0; i < total && i < MAX_PROCESSORS; ++i) {
        // Cleared on every pass, so a processor whose query fails starts from zeros and not from
        // the previous one's values.
        UEFI_PROCESSOR_INFORMATION info = {};
        status = mp->GetProcessorInfo(mp, i, &info);
        ConsoleLine("cpu ")
            .Hex(i)
            .Text(" ")
            .Hex(status)
            .Text(" ")
            .Hex(info.ProcessorId)
            .Text(" ")
            .Hex(info.StatusFlag)
            .Text(" ")
            .Hex(info.Location.Package)
            .Text(" ")
            .Hex(info.Location.Core)
            .Text(" ")
            .Hex(info.Location.Thread);
    }
}

void PrintPciIo() {
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    EFI_STATUS status = g_boot->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr,
                                                   &count, &handles);
    ConsoleLine("pciio-count ").Hex(EFI_ERROR(status) ? 0 : count);
    if (EFI_ERROR(status)) {
        return;
    }
    for (UINTN i = 0; i < count; ++i) {
        EFI_PCI_IO_PROTOCOL* pci = nullptr;
        // Reset for each handle, so a failed access does not repeat the previous device's IDs. The
        // status printed is that of the last call made; the log reader keeps the IDs only when it
        // is 0.
        UINT32 ids = 0;
        status = g_boot->HandleProtocol(handles[i], &EFI_PCI_IO_PROTOCOL_GUID,
                                        reinterpret_cast<void**>(&pci));
        if (!EFI_ERROR(status)) {
            // One 32-bit read at offset 0 gives the vendor ID in the low 16 bits and the device ID
            // in the high 16.
            status = pci->Pci.Read(pci, EfiIoWidthUint32, 0, 1, &ids);
        }
        ConsoleLine("pciio ").Hex(i).Text(" ").Hex(status).Text(" ").Hex(ids, 8);
    }
    // LocateHandleBuffer allocates the array from pool, and the caller has to free it.
    g_boot->FreePool(handles);
}

// The configuration bytes as the driver sees them: byte reads through the memory-mapped window.
void PrintProbedPciFunctions() {
    for (const auto& f : PROBED_PCI_FUNCTIONS) {
        UINT64 base = PciConfigAddress(f[0], f[1], f[2], 0);
        UINT8 bytes[PCI_HEADER_BYTES];
        for (UINTN i = 0; i < PCI_HEADER_BYTES; ++i) {
            // volatile keeps these as separate one-byte reads that the compiler may not merge or
            // drop.
            bytes[i] = *reinterpret_cast<volatile const UINT8*>(static_cast<uintptr_t>(base + i));
        }
        // The numbers are hexadecimal, so device 31 prints as "0:1f.0", the key the log reader
        // files the bytes under. The temporary prints at the end of this statement, ahead of the
        // hex lines.
        ConsoleLine("pci ").Hex(f[0]).Text(":").Hex(f[1]).Text(".").Hex(f[2]);
        PrintHexLines(bytes, PCI_HEADER_BYTES);
    }
}

// The Super-I/O probe as the driver makes it, through CPU IO2: 0x20 to the index port, then the
// data port and the index port read back.
void PrintSuperIo() {
    auto* io = static_cast<EFI_CPU_IO2_PROTOCOL*>(Locate(EFI_CPU_IO2_PROTOCOL_GUID));
    if (io == nullptr) {
        ConsoleLine("superio none");
        return;
    }
    UINT8 select = 0x20;
    UINT8 data = 0;
    UINT8 index = 0;
    io->Io.Write(io, EfiIoWidthUint8, 0x2E, 1, &select);
    io->Io.Read(io, EfiIoWidthUint8, 0x2F, 1, &data);
    io->Io.Read(io, EfiIoWidthUint8, 0x2E, 1, &index);
    // The index is printed first although it was read last; the log reader stores the pair in this
    // order.
    ConsoleLine("superio ").Hex(index, 2).Text(" ").Hex(data, 2);
}

} // namespace

void BindFirmwareFacts(EFI_SYSTEM_TABLE* SystemTable) {
    g_system = SystemTable;
    g_boot = SystemTable->BootServices;
}

// A result of 0 stands both for a missing PCD protocol and for a PCD that answers 0;
// SetBoardXhciId patches nothing in either case.
UINT64 ReadBoardXhciPcd() {
    auto* pcd = static_cast<PCD_PROTOCOL*>(Locate(PCD_PROTOCOL_GUID));
    return pcd == nullptr ? 0 : pcd->Get64(PCD_BOARD_XHCI_SSDT_ID);
}

EFI_STATUS PrintSdtTables() {
    auto* sdt = static_cast<EFI_ACPI_SDT_PROTOCOL*>(Locate(EFI_ACPI_SDT_PROTOCOL_GUID));
    if (sdt == nullptr) {
        return EFI_NOT_FOUND;
    }
    for (UINTN index = 0;; ++index) {
        EFI_ACPI_SDT_HEADER* table = nullptr;
        EFI_ACPI_TABLE_VERSION version = 0;
        UINTN key = 0;
        EFI_STATUS status = sdt->GetAcpiTable(index, &table, &version, &key);
        // Running past the last index is the normal end: with three tables, indexes 0 to 2 print
        // and index 3 returns success. Other errors go back to the caller and so into the step's
        // "end" line.
        if (status == EFI_NOT_FOUND) {
            return EFI_SUCCESS;
        }
        if (EFI_ERROR(status)) {
            return status;
        }
        PrintTable("sdt", index, reinterpret_cast<uintptr_t>(table));
    }
}

// Follows the path an operating system takes: RSDP, then XSDT and RSDT, then their entries. The
// FACS and the DSDT are not listed in either root table, so the walk remembers the FADT and takes
// their addresses from it.
EFI_STATUS PrintOsView() {
    const UINT8* rsdp = nullptr;
    for (UINTN i = 0; i < g_system->NumberOfTableEntries; ++i) {
        if (SameGuid(g_system->ConfigurationTable[i].VendorGuid, EFI_ACPI_20_TABLE_GUID)) {
            rsdp = static_cast<const UINT8*>(g_system->ConfigurationTable[i].VendorTable);
        }
    }
    if (rsdp == nullptr || __builtin_memcmp(rsdp, "RSD PTR ", 8) != 0) {
        ConsoleLine("rsdp none");
        return EFI_NOT_FOUND;
    }
    UINT64 rsdt = Read32(rsdp, 16);
    // An RSDP of revision 0 is only 20 bytes long, so offset 24 is read from revision 2 on. An
    // xsdt of 0 makes the loop below skip that root.
    UINT64 xsdt = rsdp[15] >= 2 ? Read64(rsdp, 24) : 0;
    ConsoleLine("rsdp ").Hex(rsdp[15]).Text(" ").Hex(rsdt, 8).Text(" ").Hex(xsdt, 8);
    UINT64 fadt = 0;
    // The XSDT's entries are u64, the RSDT's u32; the RSDT's tables are listed without their
    // bytes, which are the XSDT's tables' when the addresses agree.
    const struct {
        const char* name;
        UINT64 address;
        UINTN entrySize;
    } roots[] = {{"xsdt", xsdt, 8}, {"rsdt", rsdt, 4}};
    for (const auto& root : roots) {
        if (root.address == 0) {
            continue;
        }
        PrintTable(root.name, 0, root.address);
        const UINT8* header = AtAddress(root.address);
        // PrintTable does not report whether the header was usable, so the limits are tested again
        // here. A length below the header size would wrap the subtraction that counts the entries.
        UINT32 length = Read32(header, 4);
        if (length < ACPI_HEADER_SIZE || length > MAX_TABLE_LENGTH) {
            continue;
        }
        // An XSDT of 76 bytes holds (76 - 36) / 8 = 5 entries; a remainder shorter than an entry
        // is ignored.
        UINTN entries = (length - ACPI_HEADER_SIZE) / root.entrySize;
        for (UINTN i = 0; i < entries; ++i) {
            const UINT8* entry = header + ACPI_HEADER_SIZE + i * root.entrySize;
            UINT64 address = root.entrySize == 8 ? Read64(entry, 0) : Read32(entry, 0);
            PrintTable(root.entrySize == 8 ? "xsdt-entry" : "rsdt-entry", i, address,
                       root.entrySize == 8);
            // The first FADT found is kept, and as the XSDT is walked first, the RSDT's is used
            // only when the XSDT gave none. An entry of 0 must not be dereferenced; PrintTable has
            // already shown it as "null".
            if (fadt == 0 && address != 0 && __builtin_memcmp(AtAddress(address), "FACP", 4) == 0) {
                fadt = address;
            }
        }
    }
    if (fadt != 0) {
        // ACPI 6.5, 5.2.9: an X_ field that is not 0 takes precedence over the 32-bit one.
        const UINT8* f = AtAddress(fadt);
        UINT32 length = Read32(f, ACPI_HEADER_LENGTH);
        UINT64 facs = Read32(f, FADT_FIRMWARE_CTRL);
        UINT64 dsdt = Read32(f, FADT_DSDT);
        // Older FADTs end before the X_ fields. X_DSDT directly follows X_FIRMWARE_CTRL, so this
        // one test, 140 + 8 = 148 bytes, covers both reads.
        if (length >= FADT_X_DSDT + 8) {
            facs = Read64(f, FADT_X_FIRMWARE_CTRL) != 0 ? Read64(f, FADT_X_FIRMWARE_CTRL) : facs;
            dsdt = Read64(f, FADT_X_DSDT) != 0 ? Read64(f, FADT_X_DSDT) : dsdt;
        }
        PrintTable("facs", 0, facs);
        PrintTable("dsdt", 0, dsdt);
    }
    return EFI_SUCCESS;
}

// The two halves are independent: the variable is printed even when the NVS area is missing. The
// return value reflects the area alone, while the variable's status appears in its own line.
EFI_STATUS PrintDriverResults() {
    auto* nvs = static_cast<GlobalNvsProtocol*>(Locate(GLOBAL_NVS_AREA_PROTOCOL_GUID));
    EFI_STATUS result = EFI_SUCCESS;
    if (nvs == nullptr || nvs->Area == 0) {
        ConsoleLine("nvs none");
        result = EFI_NOT_FOUND;
    } else {
        ConsoleLine("nvs ").Hex(nvs->Area, 8).Text(" ").Hex(MemoryTypeAt(nvs->Area));
        PrintHexLines(AtAddress(nvs->Area), GLOBAL_NVS_AREA_SIZE);
    }
    UINT8 data[64];
    // In: the room in data; out: the size of the value. A value over 64 bytes fails with
    // EFI_BUFFER_TOO_SMALL, and then just the status is printed.
    UINTN size = sizeof(data);
    UINT32 attributes = 0;
    EFI_STATUS status = g_system->RuntimeServices->GetVariable(
        S3_ADDRESS_VARIABLE_NAME, &GLOBAL_NVS_AREA_PROTOCOL_GUID, &attributes, &size, data);
    {
        ConsoleLine line("var ZubEntryS3Addr ");
        line.Hex(status);
        if (!EFI_ERROR(status)) {
            line.Text(" ").Hex(attributes).Text(" ").Bytes(data, size);
        }
    }
    return result;
}

// Offers the firmware a second FADT, FACS and DSDT and records each answer. A copy that is
// accepted stays installed, because its key is dropped, so this has to come after PrintOsView, as
// in the "final" step.
void ProbeSecondInstalls() {
    auto* sdt = static_cast<EFI_ACPI_SDT_PROTOCOL*>(Locate(EFI_ACPI_SDT_PROTOCOL_GUID));
    auto* acpi = static_cast<EFI_ACPI_TABLE_PROTOCOL*>(Locate(EFI_ACPI_TABLE_PROTOCOL_GUID));
    if (sdt == nullptr || acpi == nullptr) {
        ConsoleLine("second-install none");
        return;
    }
    constexpr const char* SINGLE_INSTANCE[] = {"FACP", "FACS", "DSDT"};
    for (const char* signature : SINGLE_INSTANCE) {
        const UINT8* found = nullptr;
        for (UINTN index = 0; found == nullptr; ++index) {
            EFI_ACPI_SDT_HEADER* table = nullptr;
            EFI_ACPI_TABLE_VERSION version = 0;
            UINTN key = 0;
            // Any error ends the search, including the one for an index past the last table. A
            // signature that was not found gets no line, so the log reader has no entry for it.
            if (EFI_ERROR(sdt->GetAcpiTable(index, &table, &version, &key))) {
                break;
            }
            if (__builtin_memcmp(table, signature, 4) == 0) {
                found = reinterpret_cast<const UINT8*>(table);
            }
        }
        if (found == nullptr) {
            continue;
        }
        // A copy, so that the call cannot be taken for a reinstall of the installed buffer.
        UINT32 length = Read32(found, 4);
        void* copy = nullptr;
        // The length comes from the table itself, so it is bounded before it sizes the allocation
        // and the copy.
        if (length > MAX_TABLE_LENGTH ||
            EFI_ERROR(g_boot->AllocatePool(EfiBootServicesData, length, &copy))) {
            continue;
        }
        __builtin_memcpy(copy, found, length);
        UINTN key = 0;
        EFI_STATUS status = acpi->InstallAcpiTable(acpi, copy, length, &key);
        g_boot->FreePool(copy);
        ConsoleLine("second-install ").Text(signature).Text(" ").Hex(status);
    }
}

EFI_STATUS ReplaceFirmwareTables(const UINT8* Dsdt, UINTN Size) {
    auto* sdt = static_cast<EFI_ACPI_SDT_PROTOCOL*>(Locate(EFI_ACPI_SDT_PROTOCOL_GUID));
    auto* acpi = static_cast<EFI_ACPI_TABLE_PROTOCOL*>(Locate(EFI_ACPI_TABLE_PROTOCOL_GUID));
    if (sdt == nullptr || acpi == nullptr) {
        return EFI_NOT_FOUND;
    }
    if (Size < ACPI_HEADER_SIZE || __builtin_memcmp(Dsdt, "DSDT", 4) != 0 ||
        Read32(Dsdt, ACPI_HEADER_LENGTH) != Size) {
        return EFI_BAD_BUFFER_SIZE;
    }
    constexpr const char* REPLACED[] = {"FACP", "FACS", "DSDT", "APIC", "HPET"};
    // The indexes move down when a table goes, so the walk starts again after each uninstall.
    bool removed = true;
    while (removed) {
        removed = false;
        for (UINTN index = 0; !removed; ++index) {
            EFI_ACPI_SDT_HEADER* table = nullptr;
            EFI_ACPI_TABLE_VERSION version = 0;
            UINTN key = 0;
            if (EFI_ERROR(sdt->GetAcpiTable(index, &table, &version, &key))) {
                break;
            }
            for (const char* signature : REPLACED) {
                if (!removed && __builtin_memcmp(table, signature, 4) == 0) {
                    EFI_STATUS status = acpi->UninstallAcpiTable(acpi, key);
                    ConsoleLine("uninstall ").Text(signature).Text(" ").Hex(status);
                    if (EFI_ERROR(status)) {
                        return status;
                    }
                    removed = true;
                }
            }
        }
    }
    UINTN key = 0;
    EFI_STATUS status = acpi->InstallAcpiTable(acpi, Dsdt, Size, &key);
    ConsoleLine("install DSDT ").Hex(status);
    return status;
}

void PrintPlatformFacts() {
    UINT32 eax, ebx, ecx, edx;
    __asm__ __volatile__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1u), "c"(0u));
    ConsoleLine("cpuid1 ").Hex(eax, 8).Text(" ").Hex(ebx, 8).Text(" ").Hex(ecx, 8).Text(" ").Hex(
        edx, 8);
    UINT32 low, high;
    // rdmsr is a privileged instruction; it works here because UEFI applications run at ring 0.
    // The processor returns the value in two halves, which the next line joins: high 1 and low 2
    // print as 0000000100000002.
    __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(0xCEu));
    ConsoleLine("msr-ce ").Hex((static_cast<UINT64>(high) << 32) | low, 16);
    PrintPcdAnswers();
    PrintProcessors();
    PrintPciIo();
    PrintProbedPciFunctions();
    PrintSuperIo();
}
