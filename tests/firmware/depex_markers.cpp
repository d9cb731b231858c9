/*
 * Takes the dependency expression out of a driver's FFS file, parses it into a list of protocol
 * GUIDs and checks that list against a table of required protocols kept here. It then writes one
 * marker volume, one GUID file and one list line per protocol found. The parsed list drives both
 * halves: its order gives the number that ties a volume, its GUID file and its line in markers.txt
 * together. An expression of another shape ends the run before anything is written, while a
 * missing protocol only changes the result.
 */
#include "tests/firmware/depex_markers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "driver/core/efi_guids.h"
#include "sim/firmware_image/ffs_writer.h"
#include "tests/firmware/binary_file.h"

namespace fs = std::filesystem;

namespace fwtest {
namespace {

// What the entry point cannot do its job without, and why; the judge's own list, so that a
// protocol dropped from the expression the build writes shows here.
struct Need {
    EFI_GUID guid;
    const char* name;
    const char* why;
};
const Need ENTRY_NEEDS[] = {
    {EFI_MP_SERVICES_PROTOCOL_GUID, "MP services",
     "the processor count; the entry ends without it"},
    {PCD_PROTOCOL_GUID, "PCD", "the platform's PCD answers"},
    {EFI_VARIABLE_ARCH_PROTOCOL_GUID, "variable architectural", "the setup variables it reads"},
    {EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID, "variable-write architectural",
     "\"ZubEntryS3Addr\", which it writes"},
    {EFI_ACPI_TABLE_PROTOCOL_GUID, "ACPI Table", "every table it installs"},
    {EFI_ACPI_SDT_PROTOCOL_GUID, "ACPI SDT", "the installed FADT and DSDT it patches"},
    {EFI_CPU_IO2_PROTOCOL_GUID, "CPU I/O 2", "the Super-I/O probe of the NVS fill"},
};
// The marker files' names: this GUID with the last byte the protocol's number.
constexpr EFI_GUID MARKER_FILE_BASE = {
    0x0b7f21c4, 0x6e3a, 0x4d15, {0x8f, 0x20, 0x5a, 0x91, 0xc3, 0x47, 0xe6, 0x00}};

using Bytes = std::vector<uint8_t>;

std::string GuidText(const EFI_GUID& g) {
    // The text takes 36 characters and a null, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string NameOf(const EFI_GUID& g) {
    for (const Need& need : ENTRY_NEEDS) {
        if (SameGuid(need.guid, g)) {
            return need.name;
        }
    }
    // A protocol outside ENTRY_NEEDS is still listed, by its GUID in place of a name.
    return GuidText(g);
}

// The body of the file's DXE_DEPEX section.
Bytes DepexSection(const Bytes& ffs, const std::string& path) {
    std::span<const uint8_t> bytes(ffs);
    fwimage::Place place{path, 0};
    fwimage::FileHeader file = fwimage::ReadFileHeader(bytes, 0, ffs.size(), 0xFF, place);
    for (const fwimage::SectionHeader& s :
         fwimage::WalkSections(bytes, file.headerSize, static_cast<size_t>(file.size), place)) {
        if (s.type == fwimage::EFI_SECTION_DXE_DEPEX) {
            // The bounds skip the section's own header, so the body starts at the first opcode.
            return Bytes(ffs.begin() + static_cast<long>(s.offset + s.headerSize),
                         ffs.begin() + static_cast<long>(s.offset + s.size));
        }
    }
    // A file without the section is an exception, unlike an expression of the wrong shape, which
    // the caller reports as a FAIL line.
    throw std::runtime_error(path + ": no DXE dependency expression section");
}

// PUSH GUID for each protocol, an AND after each but the first, END: the protocols, or nothing
// for any other expression.
std::optional<std::vector<EFI_GUID>> Conjunction(const Bytes& depex) {
    std::vector<EFI_GUID> protocols;
    size_t at = 0;
    while (at < depex.size() && depex[at] == fwimage::DEPEX_PUSH) {
        // The loop condition keeps at below the size, so the subtraction cannot wrap. A PUSH needs
        // 17 bytes, the opcode and the GUID; fewer means a cut-off operand.
        if (depex.size() - at < 1 + sizeof(EFI_GUID)) {
            return std::nullopt;
        }
        EFI_GUID g;
        std::memcpy(&g, depex.data() + at + 1, sizeof(g));
        protocols.push_back(g);
        at += 1 + sizeof(EFI_GUID);
        // The first PUSH has nothing to combine with. Three protocols thus take 17 + 18 + 18 bytes
        // and one for END, 54 in all.
        if (protocols.size() > 1) {
            if (at >= depex.size() || depex[at] != fwimage::DEPEX_AND) {
                return std::nullopt;
            }
            ++at;
        }
    }
    // END must be the last byte. The size is compared first, so depex[at] is read only when at is
    // inside the buffer; a lone END is refused too, as it names no protocol.
    if (protocols.empty() || at + 1 != depex.size() || depex[at] != fwimage::DEPEX_END) {
        return std::nullopt;
    }
    return protocols;
}

} // namespace

int WriteDepexMarkers(const std::string& ffs, const std::string& marker, const std::string& out) {
    Bytes depex = DepexSection(ReadBinary(ffs), ffs);
    std::optional<std::vector<EFI_GUID>> protocols = Conjunction(depex);
    if (!protocols) {
        std::printf("FAIL: the FFS file's dependency expression is a conjunction of protocols: "
                    "it is not\n");
        return 1;
    }
    std::printf("ok: the FFS file's dependency expression is a conjunction of %zu protocols\n",
                protocols->size());
    std::string missing;
    // The check runs one way: a need absent from the expression fails, a protocol beyond the needs
    // does not.
    for (const Need& need : ENTRY_NEEDS) {
        bool named = false;
        for (const EFI_GUID& g : *protocols) {
            named = named || SameGuid(g, need.guid);
        }
        if (!named) {
            missing += std::string(missing.empty() ? "" : "; ") + need.name + " (" + need.why + ")";
        }
    }
    // A failure here does not stop the run; the volumes are still written for the protocols that
    // were found.
    int status = missing.empty() ? 0 : 1;
    std::printf("%s: it names every protocol the entry point needs%s%s\n",
                missing.empty() ? "ok" : "FAIL", missing.empty() ? "" : ": missing ",
                missing.c_str());

    Bytes image = ReadBinary(marker);
    // An ofstream does not create folders, so this comes before markers.txt is opened.
    fs::create_directories(out);
    std::ofstream list(fs::path(out) / "markers.txt", std::ios::trunc);
    for (size_t n = 0; n < protocols->size(); ++n) {
        EFI_GUID name = MARKER_FILE_BASE;
        // The number is cut to one byte, so file names stay distinct for up to 256 protocols.
        name.Data4[7] = static_cast<uint8_t>(n);
        // Each volume carries the whole expression, not just the Nth protocol's part; the volumes
        // differ only in the file name.
        std::vector<Bytes> sections = {fwimage::Section(fwimage::EFI_SECTION_DXE_DEPEX, depex),
                                       fwimage::Section(fwimage::EFI_SECTION_PE32, image)};
        WriteBinary(
            fs::path(out) / ("marker" + std::to_string(n) + ".fv"),
            fwimage::Volume({fwimage::FfsFile(name, fwimage::EFI_FV_FILETYPE_DRIVER, sections)}));
        const auto* g = reinterpret_cast<const uint8_t*>(&(*protocols)[n]);
        WriteBinary(fs::path(out) / ("marker" + std::to_string(n) + ".guid"),
                    Bytes(g, g + sizeof(EFI_GUID)));
        list << n << " " << NameOf((*protocols)[n]) << "\n";
    }
    // Stream errors stick, so this one test also catches a failed open or an earlier failed write.
    if (!list.flush()) {
        throw std::runtime_error(out + "/markers.txt: cannot be written");
    }
    return status;
}

} // namespace fwtest
