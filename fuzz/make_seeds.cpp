// Writes the seed corpus of every fuzz target from the project's boards (their sources compiled
// with iasl, as the acpipub command compiles them) and from small hand-made edge cases. The
// corpus is kept in the repository; run this again when the boards change:
//   build/fuzz/acpipub_fuzz_seeds boards fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "fuzz/board_codec.h"
#include "model/board.h"
#include "model/hob_builder.h"
#include "sim/commands.h"
#include "sim/firmware_image/ffs_writer.h"
#include "sim/firmware_image/variable_store.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes each seed to its own file, root/target/name, and counts them for the closing message.
class Corpus {
public:
    explicit Corpus(fs::path root) : root_(std::move(root)) {}
    // An existing seed of the same name is replaced, so names must be unique within a target.
    // Nothing is deleted: a seed that is renamed or dropped here leaves its old file in the
    // corpus.
    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        fs::create_directories(root_ / target);
        std::ofstream out(root_ / target / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        ++written_;
    }
    size_t Written() const { return written_; }

private:
    fs::path root_;
    size_t written_ = 0;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Low byte first, whatever the host's byte order: Le(0x000B06A2, 4) gives A2 06 0B 00. The width
// must not exceed 8, since a shift of 64 bits or more is undefined.
Bytes Le(uint64_t value, size_t width) {
    Bytes out;
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

// No terminating 0 is added; the text_fields target appends its own when its input asks for a
// terminated source.
Bytes Chars16(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// A table header with the given signature and Length, and body bytes after it.
Bytes Table(const char* signature, uint32_t length, const Bytes& body = {}) {
    Bytes table(36, 0);
    CopyBytes(table.data(), signature, 4);
    // Length is stored as the caller gives it, not worked out from the body, so a seed can make
    // the two disagree. Table("HPET", 4096) is 36 bytes that claim 4096.
    Write32(table.data(), 4, length);
    // Byte 8 of an ACPI header is the revision. The checksum in byte 9 stays 0.
    table[8] = 2;
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

// The board's other HOBs come first, so a search has to step over them to reach the platform
// information. A board without that record still gets a list with an end.
Bytes PlatformInfoHobList(const model::Board& board) {
    model::HobListBuilder hobs;
    for (const model::Board::GuidHob& hob : board.hobsBefore) {
        hobs.AddGuid(hob.guid, hob.data);
    }
    if (board.platformInfo) {
        hobs.AddGuid(PLATFORM_INFO_HOB_GUID, *board.platformInfo);
    }
    return hobs.End();
}

// The first match wins, and nullptr means the board has no such variable. The pointer leads into
// board.variables, so the board must outlive it and stay unchanged.
const model::Board::VariableValue* Variable(const model::Board& board, const std::string& name) {
    for (const model::Board::VariableValue& v : board.variables) {
        if (v.name == name) {
            return &v;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <boards folder> <corpus folder>\n", argv[0]);
        return 2;
    }
    try {
        fs::path boards(argv[1]);
        Corpus corpus(argv[2]);
        model::Board board =
            model::ParseBoard(sim::LoadBoardSource((boards / "default/board.json").string()));
        model::Board hSeries =
            model::ParseBoard(sim::LoadBoardSource((boards / "h_series/board.json").string()));
        // The default board's tables by their sources' stems ("dsdt" for dsdt.asl).
        std::map<std::string, Bytes> aml;
        for (const auto* list : {&board.preinstalled, &*board.storageFile1, &*board.storageFile2}) {
            for (const model::Board::Table& t : *list) {
                aml[fs::path(t.path).stem().string()] = t.bytes;
            }
        }

        // table_patcher: the platform description, then one section.
        const Bytes environment =
            Join({Le(0x000B06A2, 4), {1, 2, 8}, Le(6, 2), {0x02, 0x37, 0xFF}});
        for (const auto& [name, table] : aml) {
            corpus.Add("table_patcher", name, Join({environment, table}));
        }
        corpus.Add("table_patcher", "empty_section", environment);
        corpus.Add("table_patcher", "length_zero", Join({environment, Table("FACP", 0)}));
        corpus.Add("table_patcher", "length_past_section",
                   Join({environment, Table("HPET", 4096)}));
        corpus.Add("table_patcher", "hpet_short", Join({environment, Table("HPET", 40, Bytes(4))}));
        corpus.Add("table_patcher", "all_ff", Join({environment, Bytes(64, 0xFF)}));
        corpus.Add("table_patcher", "madt_zero_structure",
                   Join({environment,
                         Table("APIC", 52, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}));

        // dsdt_patch: switches, flags, short FADT length, then the installed DSDT.
        corpus.Add("dsdt_patch", "default_dsdt", Join({{0x00, 0x00, 0}, aml.at("dsdt")}));
        corpus.Add("dsdt_patch", "default_dsdt_idle", Join({{0x08, 0x00, 0}, aml.at("dsdt")}));
        corpus.Add("dsdt_patch", "ther_mtq", Join({{0x00, 0x01, 0}, aml.at("ther_mtq")}));
        corpus.Add("dsdt_patch", "ther_ghx", Join({{0x00, 0x01, 0}, aml.at("ther_ghx")}));
        corpus.Add("dsdt_patch", "fadt_without_dsdt_field",
                   Join({{0x00, 0x02, 42}, aml.at("dsdt")}));
        const Bytes region = {0x5B, 0x80, 'G', 'N', 'V', 'S', 0x00, 0x0C, 0, 0, 0, 0, 0x0B, 0, 0};
        corpus.Add("dsdt_patch", "gnvs_at_end", Join({{0, 0, 0}, Table("DSDT", 51, region)}));
        corpus.Add("dsdt_patch", "gnvs_cut_short", Join({{0, 0, 0}, Table("DSDT", 46, region)}));
        corpus.Add(
            "dsdt_patch", "cpu_dep_at_end",
            Join({{0, 0, 0}, Table("DSDT", 46, {'C', 'P', 'U', '0', '_', 'D', 'E', 'P', 0, 0})}));
        corpus.Add("dsdt_patch", "length_past_memory", Join({{0, 0, 0}, Table("DSDT", 0x10000)}));

        // madt_order: processors, then the MADT.
        auto processors = [](const std::vector<model::FirmwareModel::Processor>& list,
                             size_t boot) {
            Bytes out = {static_cast<uint8_t>(list.size()), static_cast<uint8_t>(boot), 0};
            for (const auto& p : list) {
                out = Join({out,
                            Le(p.apicId, 4),
                            {static_cast<uint8_t>(p.package), static_cast<uint8_t>(p.core),
                             static_cast<uint8_t>(p.thread), static_cast<uint8_t>(p.enabled)}});
            }
            return out;
        };
        corpus.Add("madt_order", "default_board",
                   Join({processors(board.processors, board.bootProcessor), aml.at("apic")}));
        corpus.Add("madt_order", "h_series",
                   Join({processors(hSeries.processors, hSeries.bootProcessor), aml.at("apic")}));
        std::vector<model::FirmwareModel::Processor> twelve;
        for (uint32_t i = 0; i < 12; ++i) {
            twelve.push_back({i, i / 8, (i / 2) % 4, i % 2, i % 3 != 0});
        }
        corpus.Add("madt_order", "twelve_processors_boot_last",
                   Join({processors(twelve, 11), aml.at("apic")}));
        corpus.Add("madt_order", "structure_past_end",
                   Join({processors(board.processors, 0),
                         Table("APIC", 54, {0, 0, 0, 0, 0, 0, 0, 0, 0, 16})}));

        // fadt_update: settings, chipset, policy, walk, index, PCI I/O, then tables.
        auto fadtCase = [](Bytes head, std::initializer_list<std::pair<uint8_t, Bytes>> tables) {
            for (const auto& [flags, table] : tables) {
                head = Join({head, Le(table.size(), 2), {flags}, table});
            }
            return head;
        };
        const Bytes settings = {1, 2, 1, 1, 2, 0x24, 0x88, 0, 0, 3};
        corpus.Add(
            "fadt_update", "default_tables",
            fadtCase(settings, {{0, aml.at("facs")}, {0, aml.at("dsdt")}, {0, aml.at("facp")}}));
        Bytes revision2 = aml.at("facp");
        revision2[8] = 2;
        corpus.Add("fadt_update", "revision_2_and_5",
                   fadtCase(settings, {{0, aml.at("facs")}, {0, revision2}, {0, aml.at("facp")}}));
        corpus.Add("fadt_update", "short_fadt",
                   fadtCase(settings, {{0, aml.at("facs")}, {3, Bytes(100, 0)}}));
        corpus.Add("fadt_update", "endless_list",
                   fadtCase({0, 0, 2, 1, 0, 0, 0, 1, 0, 1}, {{0, aml.at("facp")}}));
        corpus.Add(
            "fadt_update", "error_at_index_1",
            fadtCase({0, 0, 0, 0, 0, 0, 0, 3, 1, 2}, {{0, aml.at("facp")}, {0, aml.at("facs")}}));
        corpus.Add("fadt_update", "length_lies",
                   fadtCase(settings, {{1, Table("FACP", 0x2000, Bytes(240, 0))}}));

        // hob_walk: the HOB list as it lies in memory.
        corpus.Add("hob_walk", "default_board", PlatformInfoHobList(board));
        corpus.Add("hob_walk", "h_series", PlatformInfoHobList(hSeries));
        corpus.Add("hob_walk", "zero_length_hob", Join({{1, 0, 0, 0, 0, 0, 0, 0}}));
        model::HobListBuilder unterminated;
        unterminated.Add(3, Bytes(16, 0));
        corpus.Add("hob_walk", "no_end", unterminated.Unterminated());
        model::HobListBuilder cutShort;
        cutShort.AddGuid(PLATFORM_INFO_HOB_GUID, Bytes(8, 1));
        corpus.Add("hob_walk", "record_cut_short", cutShort.Unterminated());
        corpus.Add("hob_walk", "all_ff", Bytes(64, 0xFF));
        corpus.Add("hob_walk", "empty_list", {});

        // text_fields: DestMax, flags, then the text.
        corpus.Add("text_fields", "guid",
                   Join({{37, 0, 0}, Chars16(u"074E1E48-8132-47A1-8C2C-3F14AD9A66DC")}));
        corpus.Add("text_fields", "hex_after_blanks", Join({{16, 0, 0}, Chars16(u"  0x1F")}));
        corpus.Add("text_fields", "leading_zeros", Join({{16, 0, 0}, Chars16(u"00ff")}));
        corpus.Add("text_fields", "x_without_zero", Join({{16, 0, 0}, Chars16(u"x1F")}));
        corpus.Add("text_fields", "long_name_unterminated",
                   Join({{16, 0, 1}, Chars16(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD")}));
        corpus.Add("text_fields", "dest_max_zero", Join({{0, 0, 0}, Chars16(u"A")}));
        corpus.Add("text_fields", "three_dashes", Join({{9, 0, 0}, Chars16(u"1-2-3")}));

        // config_import: chipset, revision, statuses, then "Setup", "CpuSetup", "ZoSetup".
        auto configCase = [&](const model::Board& b, uint8_t statuses, size_t grow) {
            Bytes out = {2, 0x24, statuses};
            for (const char* name : {"Setup", "CpuSetup", "ZoSetup"}) {
                const model::Board::VariableValue* v = Variable(b, name);
                if (v == nullptr) {
                    out = Join({out, Le(0xFFFF, 2)});
                    continue;
                }
                Bytes data = v->data;
                data.resize(data.size() + grow, 0);
                out = Join({out, Le(data.size(), 2), data});
            }
            return out;
        };
        corpus.Add("config_import", "default_board", configCase(board, 0, 0));
        corpus.Add("config_import", "h_series", configCase(hSeries, 0, 0));
        corpus.Add("config_import", "one_byte_too_long", configCase(board, 0, 1));
        corpus.Add("config_import", "read_errors", configCase(board, 0x39, 0));
        corpus.Add("config_import", "short_variables", {0, 0, 0, 4, 0, 1, 2, 3, 4, 0, 0, 1, 0, 7});

        // whole_run: the boards, and the default board with failures injected.
        fuzzing::BoardCase run;
        run.board = board;
        corpus.Add("whole_run", "default_board", fuzzing::EncodeBoardCase(run));
        run.faults.failPoolCall = 3;
        corpus.Add("whole_run", "default_board_pool_failure", fuzzing::EncodeBoardCase(run));
        run.faults = {};
        run.faults.failInstallCall = 4;
        corpus.Add("whole_run", "default_board_install_failure", fuzzing::EncodeBoardCase(run));
        run.faults = {};
        run.faults.failGetTableIndex = 1;
        run.faults.failedVariables = 0x3F;
        corpus.Add("whole_run", "default_board_reads_fail", fuzzing::EncodeBoardCase(run));
        run.faults = {};
        run.rawHobList = Bytes{4, 0, 0, 0, 0, 0, 0, 0};
        corpus.Add("whole_run", "default_board_zero_length_hob", fuzzing::EncodeBoardCase(run));
        fuzzing::BoardCase h;
        h.board = hSeries;
        corpus.Add("whole_run", "h_series", fuzzing::EncodeBoardCase(h));

        // firmware_image: a flash image shaped as a platform's (a volume whose one file holds the
        // DXE volume in an LZMA section), the storage files as a volume, a variables volume.
        using namespace fwimage;
        Bytes storage = Volume({FfsFile(
            ACPI_TABLE_STORAGE_FILE1_GUID, EFI_FV_FILETYPE_FREEFORM,
            {Section(EFI_SECTION_RAW, aml.at("facp")), Section(EFI_SECTION_RAW, aml.at("apic"))})});
        Bytes driver =
            FfsFile(ACPI_TABLE_STORAGE_FILE2_GUID, EFI_FV_FILETYPE_DRIVER,
                    {Section(EFI_SECTION_PE32, Bytes(64, 0x4D)), UserInterfaceSection("Driver")});
        Bytes dxe = Volume({driver});
        const EFI_GUID outerFile = {0x1c2b3a49, 0x5867, 0x4f76, {1, 2, 3, 4, 5, 6, 7, 8}};
        Bytes outer = FfsFile(outerFile, 0x0B,
                              {LzmaSection({Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, dxe)})});
        Bytes flash = Volume({outer}, 0x8000);
        corpus.Add("firmware_image", "flash_lzma_dxe_volume", flash);
        corpus.Add("firmware_image", "flash_cut_short", Bytes(flash.begin(), flash.begin() + 0x90));
        corpus.Add("firmware_image", "storage_volume", storage);
        corpus.Add("firmware_image", "dxe_volume", dxe);
        std::vector<StoredVariable> variables;
        for (const model::Board::VariableValue& v : board.variables) {
            variables.push_back({v.name, v.guid, v.attributes, v.data});
        }
        corpus.Add("firmware_image", "variables",
                   WithVariables(EmptyVariableVolume(0x8000), variables));

        std::printf("%zu seed inputs written\n", corpus.Written());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
