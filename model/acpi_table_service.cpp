/*
 * Keeps the model firmware's installed ACPI tables and answers the install and get calls made
 * through the ACPI protocols. New tables, whether preinstalled, added later or installed through
 * the protocol, go through InstallTableCopy, which copies the bytes into model memory, sets the
 * checksum and appends a row. TableAdded then derives the address index, the signature set and the
 * FADT links from that row. tables_ and tableBytes_ run in parallel, so a change to one must be
 * made to the other. Hooks can fail a call or redirect a lookup, and outcomes go to the trace.
 */
#include "model/acpi_table_service.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "driver/acpi/fadt_layout.h"
#include "driver/core/bytes.h"
#include "model/efi_names.h"

namespace model {

namespace {

// Needs four readable bytes; SignatureOf checks for them first.
std::string Signature(const uint8_t* table) {
    return std::string(reinterpret_cast<const char*>(table), 4);
}
// The signature of a table that may be shorter than one.
std::string SignatureOf(const uint8_t* table, UINTN size) {
    return table != nullptr && size >= 4 ? Signature(table) : "?";
}
// Packed so that a Read32 of a table's first four bytes can be compared as one integer.
constexpr uint32_t FACS_SIGNATURE = FourCc("FACS");
constexpr uint32_t DSDT_SIGNATURE = FourCc("DSDT");
constexpr uint32_t FADT_SIGNATURE = FourCc("FACP");

// Makes the bytes of the table sum to 0 modulo 256. The old checksum is zeroed first so that it
// does not count in the sum. If the other bytes add up to 0x1234, the low byte is 0x34 and the
// stored checksum is 0xCC, since 0x34 + 0xCC = 0x100.
void SetChecksum(uint8_t* table, uint32_t length) {
    if (length <= ACPI_HEADER_CHECKSUM || Read32(table, ACPI_HEADER_SIGNATURE) == FACS_SIGNATURE) {
        return; // the FACS has no checksum
    }
    table[ACPI_HEADER_CHECKSUM] = 0;
    // Sixteen bytes at a time: the sum of absolute differences from zero adds each 8-byte half
    // into a 64-bit lane, which no table length can overflow.
    __m128i lanes = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    // Only the low byte of the two lanes' total matters, so the narrowing cast loses nothing.
    uint8_t sum = static_cast<uint8_t>(_mm_cvtsi128_si64(lanes) +
                                       _mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
    // The last length % 16 bytes, which a 16-byte load would overrun.
    for (; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + table[i]);
    }
    table[ACPI_HEADER_CHECKSUM] = static_cast<uint8_t>(0 - sum);
}

} // namespace

UINTN AcpiTableService::PreinstallTable(const std::vector<uint8_t>& table,
                                        const std::string& source) {
    auto what = [&] {
        return "AcpiTable.Preinstall " + SignatureOf(table.data(), table.size()) +
               " len=" + std::to_string(table.size());
    };
    trace_.Add(what);
    UINTN key = InstallTableCopy(table.data(), table.size(), source);
    // Key 0 means failure here, so nextTableKey_ must never hand out 0.
    if (key == 0) {
        trace_.Add([&] { return what() + " -> OUT_OF_RESOURCES"; });
    }
    return key;
}

size_t AcpiTableService::InstallLater(const std::vector<std::vector<uint8_t>>& tables,
                                      bool withdraw, const std::string& source) {
    // Rows from this index on belong to this call; the rollback and the returned count both rely
    // on it.
    size_t first = tables_.size();
    for (size_t i = 0; i < tables.size(); ++i) {
        std::string sig = SignatureOf(tables[i].data(), tables[i].size());
        std::string name = source + "#" + std::to_string(i);
        // Checked anew for each table, so a second single-instance table within the same batch is
        // refused as well.
        if (IsSingleInstance(sig) && Installed(sig)) {
            trace_.Add(
                [&] { return "AcpiTable.InstallLater " + name + " " + sig + " -> ACCESS_DENIED"; });
            if (withdraw) {
                trace_.Add([&] {
                    return "AcpiTable.InstallLater withdraws " +
                           std::to_string(tables_.size() - first) + " tables of " + source;
                });
                // Drops only what this call added; rows before first keep their indices and keys.
                tables_.resize(first);
                tableBytes_.resize(first);
                // What is derived from the installed tables is derived again from those left.
                fadts_.clear();
                firstFacs_ = firstDsdt_ = 0;
                indexAt_.clear();
                signatures_.clear();
                // Replayed in install order, so the earliest FACS and DSDT left become the linked
                // ones again.
                for (size_t t = 0; t < first; ++t) {
                    TableAdded(t);
                }
                return 0;
            }
            // Without withdraw only the refused table is skipped, and the rest of the batch is
            // still tried.
            continue;
        }
        trace_.Add([&] { return "AcpiTable.InstallLater " + name + " " + sig; });
        InstallTableCopy(tables[i].data(), tables[i].size(), name);
    }
    // Counts rows really added: neither a skipped table nor one that found no memory is included.
    return tables_.size() - first;
}

bool AcpiTableService::IsSingleInstance(const std::string& signature) const {
    return std::find(singleInstance_.begin(), singleInstance_.end(), signature) !=
           singleInstance_.end();
}

bool AcpiTableService::Installed(const std::string& signature) const {
    return signatures_.count(signature) != 0;
}

UINTN AcpiTableService::InstallTableCopy(const uint8_t* table, UINTN size,
                                         const std::string& source) {
    uint64_t address = memory_.AllocateCopy(table, size, "acpi:" + SignatureOf(table, size));
    if (address == 0) {
        return 0; // the copy does not fit in the memory left
    }
    uint8_t* copy = memory_.Map(address, size);
    uint32_t length = static_cast<uint32_t>(size);
    SetChecksum(copy, length);
    tables_.push_back({address, length, nextTableKey_, source});
    tableBytes_.push_back(copy);
    // Both vectors must already hold the row, because TableAdded reads them by index.
    TableAdded(tables_.size() - 1);
    return nextTableKey_++;
}

void AcpiTableService::TableAdded(size_t index) {
    const InstalledTable& t = tables_[index];
    indexAt_.emplace(t.address, index);
    if (t.length < 4) {
        return; // a preinstalled scrap without a signature
    }
    signatures_.insert(Signature(tableBytes_[index]));
    uint32_t sig = Read32(tableBytes_[index], 0);
    if (sig == FADT_SIGNATURE) {
        fadts_.push_back(index);
        // Links to a FACS or DSDT that came earlier; the branch below covers one that comes later,
        // so install order does not matter.
        LinkFadt(index);
    } else if ((sig == FACS_SIGNATURE && firstFacs_ == 0) ||
               (sig == DSDT_SIGNATURE && firstDsdt_ == 0)) {
        (sig == FACS_SIGNATURE ? firstFacs_ : firstDsdt_) = t.address;
        // Reached only for the first FACS or the first DSDT. Later ones leave the FADT pointers
        // alone.
        for (size_t fadt : fadts_) {
            LinkFadt(fadt);
        }
    }
}

// Gives table indices with FADTs first, then the others in install order. FACS and DSDT are left
// out because the FADT points to them. For DSDT, SSDT, FACP, FACS, APIC the result is 2, 1, 4. A
// table under four bytes counts as signature 0 and lands among the others.
std::vector<size_t> AcpiTableService::RootTableOrder() const {
    std::vector<size_t> fadts, others;
    for (size_t i = 0; i < tables_.size(); ++i) {
        uint32_t sig = tables_[i].length < 4 ? 0 : Read32(tableBytes_[i], 0);
        if (sig == FADT_SIGNATURE) {
            fadts.push_back(i);
        } else if (sig != FACS_SIGNATURE && sig != DSDT_SIGNATURE) {
            others.push_back(i);
        }
    }
    fadts.insert(fadts.end(), others.begin(), others.end());
    return fadts;
}

// Writes a pointer only if its target is installed and the whole field lies within the table's
// length, so a short FADT may get the 32-bit fields without X_DSDT. The checksum comes last
// because these writes change the sum.
void AcpiTableService::LinkFadt(size_t index) {
    uint8_t* fadt = tableBytes_[index];
    uint32_t length = tables_[index].length;
    if (firstFacs_ != 0 && length >= FADT_FIRMWARE_CTRL + 4)
        Write32(fadt, FADT_FIRMWARE_CTRL, static_cast<uint32_t>(firstFacs_));
    if (firstDsdt_ != 0 && length >= FADT_DSDT + 4)
        Write32(fadt, FADT_DSDT, static_cast<uint32_t>(firstDsdt_));
    if (firstDsdt_ != 0 && length >= FADT_X_DSDT + 8)
        Write64(fadt, FADT_X_DSDT, firstDsdt_);
    SetChecksum(fadt, length);
}

EFI_STATUS AcpiTableService::AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                              UINTN AcpiTableBufferSize, UINTN* TableKey) {
    if (protocols_.Instance(AcpiTable, "acpi_table", "AcpiTable.Install") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const auto* table = static_cast<const uint8_t*>(AcpiTableBuffer);
    // Counted before the arguments are checked, so refused calls also advance the zero-based
    // number passed to acpiInstallStatus.
    size_t call = driverInstallCalls_++;
    SectionProvenance::SectionRead* section = sections_.Of(table);
    if (section != nullptr) {
        section->installCalled = true;
    }
    std::string sig = SignatureOf(table, AcpiTableBufferSize);
    auto what = [&] {
        return "AcpiTable.Install " + sig + " len=" + std::to_string(AcpiTableBufferSize);
    };
    // Refusals below go through here, so that the trace and the section's record show the same
    // status.
    auto refuse = [&](EFI_STATUS status) {
        trace_.Add([&] { return what() + " -> " + StatusName(status); });
        if (section != nullptr) {
            section->installStatus = status;
        }
        return status;
    };
    // The size test must precede the Read32, which would otherwise read past a short buffer.
    if (table == nullptr || TableKey == nullptr || AcpiTableBufferSize < ACPI_HEADER_SIZE ||
        Read32(table, ACPI_HEADER_LENGTH) != AcpiTableBufferSize) {
        return refuse(EFI_INVALID_PARAMETER);
    }
    EFI_STATUS status =
        acpiInstallStatus ? acpiInstallStatus(call, table, AcpiTableBufferSize) : EFI_SUCCESS;
    if (status != EFI_SUCCESS) {
        return refuse(status);
    }
    // Comes before the replacement below, so an installed FADT can be replaced only while FACP is
    // not on the single-instance list.
    if (IsSingleInstance(sig) && Installed(sig)) {
        return refuse(EFI_ACCESS_DENIED);
    }
    // A call with an installed FADT's own buffer replaces that FADT in place.
    uint64_t own = sig == "FACP" ? memory_.AddressOf(table) : 0;
    // Only the start address of an installed table matches; any other buffer is installed as a new
    // table.
    if (auto found = own != 0 ? indexAt_.find(own) : indexAt_.end(); found != indexAt_.end()) {
        const InstalledTable& t = tables_[found->second];
        // The caller's buffer is the installed copy, so its edits are already in place. Only the
        // checksum is renewed, and the key stays the same.
        SetChecksum(memory_.Map(t.address, t.length), t.length);
        *TableKey = t.key;
        trace_.Add([&] { return what() + " -> SUCCESS replaced key=" + std::to_string(t.key); });
        return EFI_SUCCESS;
    }
    UINTN key = InstallTableCopy(table, AcpiTableBufferSize,
                                 section != nullptr ? section->source : "driver");
    if (key == 0) {
        // A firmware's table service allocates the copy's pages and reports their lack.
        return refuse(EFI_OUT_OF_RESOURCES);
    }
    *TableKey = key;
    trace_.Add([&] { return what() + " -> SUCCESS key=" + std::to_string(*TableKey); });
    return EFI_SUCCESS;
}

EFI_STATUS AcpiTableService::AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                                          EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
    if (protocols_.Instance(AcpiSdt, "acpi_sdt", "AcpiSdt.GetAcpiTable") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS injected = acpiGetTableStatus ? acpiGetTableStatus(Index) : EFI_SUCCESS;
    if (injected != EFI_SUCCESS) {
        trace_.Add([&] {
            return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> " + StatusName(injected);
        });
        return injected;
    }
    // The hook may map the requested index to another row, while the trace keeps the index the
    // caller asked for.
    UINTN source = acpiGetTableSource ? acpiGetTableSource(Index) : Index;
    // An index past the last row ends a caller's walk that counts up from 0.
    if (source >= tables_.size()) {
        trace_.Add(
            [&] { return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> NOT_FOUND"; });
        return EFI_NOT_FOUND;
    }
    const InstalledTable& t = tables_[source];
    *Table = t.address;
    // Version and TableKey are optional outputs; Table is written without a check.
    if (Version)
        *Version =
            EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0;
    if (TableKey)
        *TableKey = t.key;
    trace_.Add([&] {
        return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> " +
               Signature(memory_.Map(t.address, 4));
    });
    return EFI_SUCCESS;
}

} // namespace model
