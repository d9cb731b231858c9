// acpipub_fwtool: the host side of the firmware test.
//   ffs --image EFI --out FFS          the driver as a PI FFS file of type DRIVER
//   platform --image EFI --table FILE... --out FFS
//                                      the test platform's ACPI driver with the tables it
//                                      installs (platform/platform_tables.h)
//   platform-board --board JSON --table FILE... [--log LOG] [--later FILE...] --out JSON
//                                      the board with the platform driver's tables preinstalled
//                                      (copied beside the board written), the PCD answers it
//                                      logged, and the firmware's own later installs
//   natural --boot DIR --run DIR       the natural-place boot against acpipub run --firmware
//   module --board JSON --dir DIR      beside it, for a firmware build: the board's storage files
//                                      as FFS files, the dependency expression and the binary
//                                      module description
//   volume --out FV [--board JSON] [--ffs FILE]...
//                                      a firmware volume of the board's storage files and the
//                                      given FFS files
//   variables --board JSON --out FILE  the board's variables as records for the companion
//   agree --log LOG --board JSON --acpipub EXE --work DIR
//                                      the agreement check (agreement.h)
//   uefiextract --image IMAGE --work DIR [--uefiextract EXE]
//                                      the image reader against UEFIExtract's
//                                      (uefiextract_agreement.h)
//   markers --ffs FFS --marker EFI --out DIR
//                                      the driver's dependency expression and its marker
//                                      volumes (depex_markers.h)
//   linux --boot DIR...                what Linux read in each boot (agreement.h)
//   tables --log LOG --out DIR         the tables a boot's "tables" step printed, as .dat files
//   q35-board --tables DIR --template JSON --additions AML --out DIR
//                                      the test board made from QEMU's tables (q35_board.h)
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "driver/core/efi_guids.h"
#include "model/board.h"
#include "model/efi_names.h"
#include "sim/commands.h"
#include "sim/firmware_image/ffs_writer.h"
#include "tests/firmware/agreement.h"
#include "tests/firmware/boot_log.h"
#include "tests/firmware/depex_markers.h"
#include "tests/firmware/platform/platform_tables.h"
#include "tests/firmware/q35_board.h"
#include "tests/firmware/uefiextract_agreement.h"

namespace {

// The driver's FFS file name, its user-interface name, and the protocols without which its entry
// point cannot do its job: the processor count (MP services), the PCD answers, the variables it
// reads and writes (the variable and variable-write architectural protocols, PI 1.8 vol. 2, 12.9
// and 12.10), the ACPI Table protocol it installs every table through and the ACPI SDT protocol
// it finds the installed FADT and DSDT with (a firmware whose table driver is dispatched later
// would otherwise see it install nothing and return SUCCESS), and CPU I/O 2 for the Super-I/O
// probe of the NVS fill.
constexpr EFI_GUID ACPIPUB_DRIVER_FILE_GUID = {
    0x3a5c4f21, 0x9d0e, 0x4b7a, {0x8c, 0x61, 0x2f, 0x4e, 0x9b, 0x0d, 0x7a, 0x13}};
constexpr char ACPIPUB_DRIVER_NAME[] = "AcpiPub";
const std::vector<EFI_GUID> DRIVER_DEPENDENCIES = {
    EFI_MP_SERVICES_PROTOCOL_GUID,   PCD_PROTOCOL_GUID,
    EFI_VARIABLE_ARCH_PROTOCOL_GUID, EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID,
    EFI_ACPI_TABLE_PROTOCOL_GUID,    EFI_ACPI_SDT_PROTOCOL_GUID,
    EFI_CPU_IO2_PROTOCOL_GUID};

fwimage::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    return fwimage::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed over it, so that a failed run leaves no partial file.
void WriteFile(const std::string& path, const fwimage::Bytes& bytes) {
    std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error(path + ": cannot be written");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(path + ": cannot be written");
    }
}

model::Board ReadBoard(const std::string& path) {
    return model::ParseBoard(
        sim::LoadBoardSource(path)); // its table sources compiled, as acpipub does
}

fwimage::Bytes StorageFile(const EFI_GUID& name, const std::vector<model::Board::Table>& tables) {
    std::vector<fwimage::Bytes> sections;
    for (const model::Board::Table& table : tables) {
        sections.push_back(fwimage::Section(EFI_SECTION_RAW, table.bytes));
    }
    return fwimage::FfsFile(name, fwimage::EFI_FV_FILETYPE_FREEFORM, sections);
}

// The binary module description an EDK II-style platform build lists in its DSC and FDF: the
// image and the dependency expression beside it, by the names the build gives them.
std::string ModuleDescription() {
    return "# acpipub as a binary DXE driver: list this file in the platform's DSC\n"
           "# ([Components.X64]) and in the FDF volume of DXE drivers (INF).\n"
           "[Defines]\n"
           "  INF_VERSION    = 0x00010005\n"
           "  BASE_NAME      = " +
           std::string(ACPIPUB_DRIVER_NAME) +
           "\n"
           "  FILE_GUID      = " +
           model::GuidText(ACPIPUB_DRIVER_FILE_GUID) +
           "\n"
           "  MODULE_TYPE    = DXE_DRIVER\n"
           "  VERSION_STRING = 1.0\n"
           "\n"
           "[Binaries.X64]\n"
           "  PE32|acpipub.efi|*\n"
           "  DXE_DEPEX|acpipub.depex|*\n";
}

fwimage::Bytes VariableRecords(const model::Board& board) {
    fwimage::Bytes out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    for (const auto& variable : board.variables) {
        put32(static_cast<uint32_t>(variable.name.size() + 1));
        put32(variable.attributes);
        put32(static_cast<uint32_t>(variable.data.size()));
        const auto* guid = reinterpret_cast<const uint8_t*>(&variable.guid);
        out.insert(out.end(), guid, guid + sizeof(EFI_GUID));
        for (char c : variable.name + '\0') {
            out.insert(out.end(), {static_cast<uint8_t>(c), 0});
        }
        out.insert(out.end(), variable.data.begin(), variable.data.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"acpipub_fwtool: firmware images and the agreement check of the firmware test"};
    app.require_subcommand(1);
    std::string image, out, board, log, acpipub, work;
    std::vector<std::string> ffsFiles;

    CLI::App* ffs = app.add_subcommand("ffs", "the driver image as an FFS file of type DRIVER");
    ffs->add_option("--image", image, "the PE32+ driver image")->required();
    ffs->add_option("--out", out, "the FFS file to write")->required();

    std::vector<std::string> tableFiles;
    CLI::App* platform =
        app.add_subcommand("platform", "the test platform's ACPI driver and its tables");
    platform->add_option("--image", image, "the driver's PE32+ image")->required();
    platform->add_option("--table", tableFiles, "a table it installs, in order")->required();
    platform->add_option("--out", out, "the FFS file to write")->required();

    CLI::App* platformBoard = app.add_subcommand(
        "platform-board", "a board whose preinstalled tables are the platform driver's");
    platformBoard->add_option("--board", board, "the board")->required();
    platformBoard->add_option("--table", tableFiles, "a table it installs, in order")->required();
    platformBoard->add_option("--out", out, "the board file to write, beside the board")
        ->required();
    platformBoard->add_option("--log", log, "a log of the platform driver's PCD answers");
    std::vector<std::string> laterFiles;
    platformBoard->add_option("--later", laterFiles,
                              "a table the firmware's own installer adds after End-of-DXE, in "
                              "order; it withdraws them all when one is refused");

    std::string bootFolder, runFolder;
    CLI::App* natural =
        app.add_subcommand("natural", "the natural-place boot against acpipub run --firmware");
    natural->add_option("--boot", bootFolder, "the boot's folder: serial.log, vars.fd")->required();
    natural->add_option("--run", runFolder, "the run's --out folder")->required();

    std::string dir;
    CLI::App* module = app.add_subcommand("module", "the files a firmware build lists");
    module->add_option("--board", board, "the board whose storage files to write")->required();
    module->add_option("--dir", dir, "the folder to write them into")->required();

    CLI::App* volume = app.add_subcommand("volume", "a firmware volume");
    volume->add_option("--out", out, "the volume to write")->required();
    volume->add_option("--board", board, "a board file whose storage files the volume holds");
    volume->add_option("--ffs", ffsFiles, "an FFS file the volume holds");

    CLI::App* variables = app.add_subcommand("variables", "a board's variables for the companion");
    variables->add_option("--board", board, "the board file")->required();
    variables->add_option("--out", out, "the records to write")->required();

    CLI::App* agree = app.add_subcommand("agree", "compare a firmware run with acpipub run");
    agree->add_option("--log", log, "the serial log of the boot")->required();
    agree->add_option("--board", board, "the test board the boot was given")->required();
    agree->add_option("--acpipub", acpipub, "the acpipub command")->required();
    agree->add_option("--work", work, "a folder for the board written and the run")->required();

    std::string uefiextract = "UEFIExtract";
    CLI::App* extract =
        app.add_subcommand("uefiextract", "compare the image reader with UEFIExtract's report");
    extract->add_option("--image", image, "the firmware image")->required();
    extract->add_option("--work", work, "a folder for the image's copy and the report")->required();
    extract->add_option("--uefiextract", uefiextract, "the UEFIExtract command");
    std::string tables, templateBoard, additions;
    CLI::App* tablesCommand =
        app.add_subcommand("tables", "the tables a boot's \"tables\" step printed, as .dat files");
    tablesCommand->add_option("--log", log, "the serial log of the boot")->required();
    tablesCommand->add_option("--out", out, "the folder to write")->required();

    CLI::App* q35 = app.add_subcommand("q35-board", "the test board made from QEMU's tables");
    q35->add_option("--tables", tables, "QEMU's tables, as the tables command writes them")
        ->required();
    q35->add_option("--template", templateBoard, "the test board's board.json")->required();
    q35->add_option("--additions", additions, "the AML appended to QEMU's DSDT")->required();
    q35->add_option("--out", out, "the board folder to write")->required();

    std::vector<std::string> linuxBoots;
    CLI::App* linuxCommand = app.add_subcommand("linux", "what Linux read in each boot");
    linuxCommand->add_option("--boot", linuxBoots, "a boot's folder: serial.log and agree/")
        ->required();

    std::string markerImage, ffsFile;
    CLI::App* markers =
        app.add_subcommand("markers", "the driver's dependency expression and its marker volumes");
    markers->add_option("--ffs", ffsFile, "the driver's FFS file")->required();
    markers->add_option("--marker", markerImage, "the marker driver's image")->required();
    markers->add_option("--out", out, "the folder to write")->required();

    CLI11_PARSE(app, argc, argv);
    try {
        if (*ffs) {
            std::vector<fwimage::Bytes> sections = {
                fwimage::DependencyExpressionSection(DRIVER_DEPENDENCIES),
                fwimage::Section(fwimage::EFI_SECTION_PE32, ReadFile(image)),
                fwimage::UserInterfaceSection(ACPIPUB_DRIVER_NAME)};
            WriteFile(out, fwimage::FfsFile(ACPIPUB_DRIVER_FILE_GUID,
                                            fwimage::EFI_FV_FILETYPE_DRIVER, sections));
        } else if (*platform) {
            // Dispatched with the driver, once the ACPI Table protocol is there too.
            std::vector<EFI_GUID> dependencies = DRIVER_DEPENDENCIES;
            dependencies.push_back(EFI_ACPI_TABLE_PROTOCOL_GUID);
            std::vector<fwimage::Bytes> sections = {
                fwimage::DependencyExpressionSection(dependencies),
                fwimage::Section(fwimage::EFI_SECTION_PE32, ReadFile(image)),
                fwimage::UserInterfaceSection("AcpiPubTestPlatform")};
            for (const std::string& table : tableFiles) {
                sections.push_back(fwimage::Section(EFI_SECTION_RAW, ReadFile(table)));
            }
            WriteFile(out, fwimage::FfsFile(FIRMWARE_TEST_PLATFORM_FILE_GUID,
                                            fwimage::EFI_FV_FILETYPE_DRIVER, sections));
        } else if (*platformBoard) {
            nlohmann::json json = nlohmann::json::parse(ReadFile(board));
            nlohmann::json preinstalled = nlohmann::json::array();
            std::filesystem::path folder = std::filesystem::path(out).parent_path();
            for (const std::string& table : tableFiles) {
                std::string name = "platform_" + std::filesystem::path(table).filename().string();
                WriteFile((folder / name).string(), ReadFile(table));
                preinstalled.push_back(name);
            }
            json["acpi"]["preinstalled"] = preinstalled;
            if (!laterFiles.empty()) {
                nlohmann::json later = nlohmann::json::array();
                for (const std::string& table : laterFiles) {
                    std::string name = "later_" + std::filesystem::path(table).filename().string();
                    WriteFile((folder / name).string(), ReadFile(table));
                    later.push_back(name);
                }
                json["acpi"]["later"] = {{"tables", later}, {"withdraw_on_refusal", true}};
            }
            if (!log.empty()) {
                fwimage::Bytes text = ReadFile(log);
                fwtest::BootLog answers =
                    fwtest::ReadBootLog(std::string(text.begin(), text.end()));
                if (answers.pcd.empty() || !answers.errors.empty()) {
                    throw std::runtime_error(
                        log + ": " +
                        (answers.errors.empty() ? "no PCD answers" : answers.errors[0]));
                }
                nlohmann::json pcd = nlohmann::json::object();
                for (const auto& [token, a] : answers.pcd) {
                    char value[24];
                    std::snprintf(value, sizeof(value), "0x%llX",
                                  static_cast<unsigned long long>(a[3]));
                    pcd[std::to_string(token)] = value;
                }
                json["pcd"] = pcd;
            }
            std::string text = json.dump(2) + "\n";
            WriteFile(out, fwimage::Bytes(text.begin(), text.end()));
        } else if (*natural) {
            return RunNaturalPlaceChecks(bootFolder, runFolder);
        } else if (*module) {
            model::Board b = ReadBoard(board);
            if (!b.storageFile1 || !b.storageFile2) {
                throw std::runtime_error(board + ": the board lacks a storage file");
            }
            WriteFile(dir + "/acpipub-storage1.ffs",
                      StorageFile(ACPI_TABLE_STORAGE_FILE1_GUID, *b.storageFile1));
            WriteFile(dir + "/acpipub-storage2.ffs",
                      StorageFile(ACPI_TABLE_STORAGE_FILE2_GUID, *b.storageFile2));
            WriteFile(dir + "/acpipub.depex", fwimage::DependencyExpression(DRIVER_DEPENDENCIES));
            std::string inf = ModuleDescription();
            WriteFile(dir + "/AcpiPub.inf", fwimage::Bytes(inf.begin(), inf.end()));
        } else if (*volume) {
            std::vector<fwimage::Bytes> files;
            if (!board.empty()) {
                model::Board b = ReadBoard(board);
                if (b.storageFile1) {
                    files.push_back(StorageFile(ACPI_TABLE_STORAGE_FILE1_GUID, *b.storageFile1));
                }
                if (b.storageFile2) {
                    files.push_back(StorageFile(ACPI_TABLE_STORAGE_FILE2_GUID, *b.storageFile2));
                }
            }
            for (const std::string& path : ffsFiles) {
                files.push_back(ReadFile(path));
            }
            WriteFile(out, fwimage::Volume(files));
        } else if (*variables) {
            WriteFile(out, VariableRecords(ReadBoard(board)));
        } else if (*tablesCommand) {
            fwtest::WriteFirmwareTables(log, out);
        } else if (*q35) {
            fwtest::WriteQ35Board(tables, templateBoard, additions, out);
        } else if (*markers) {
            return fwtest::WriteDepexMarkers(ffsFile, markerImage, out);
        } else if (*linuxCommand) {
            return RunLinuxChecks(linuxBoots);
        } else if (*agree) {
            return RunAgreementCheck({log, board, acpipub, work});
        } else if (*extract) {
            return RunUefiExtractAgreement(image, uefiextract, work);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "acpipub_fwtool: %s\n", e.what());
        return 2;
    }
    return 0;
}
