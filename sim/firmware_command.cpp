// acpipub firmware list | insert: a firmware image as the firmware reads it, and the driver's
// files added to one built already.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "model/efi_names.h"
#include "model/trace.h"
#include "sim/commands.h"
#include "sim/firmware_board.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/image_insert.h"
#include "sim/firmware_image/image_reader.h"
#include "sim/output_targets.h"

namespace sim {

namespace {

const char LIST_HELP[] = R"(
Lists the firmware volumes of a flash image (or of a variables image, or of one volume): each
volume with its name (the extended header's, else the file system's GUID), file system, length
and free space; its FFS files with their GUID, type, user-interface name and size; their sections.
Compressed and GUID-defined sections are opened (LZMA through liblzma, uncompressed, and those
whose data stands as it is), and the sections and volumes inside them follow; one that cannot be
opened is named with the reason. A non-volatile data volume lists its variable store and its live
variables. Offsets are in the image, or in the decoded data of the section above them.
Exit status 2, with one line naming the offset, when a header is cut short or inconsistent.)";

const char INSERT_HELP[] = R"(
Adds FFS files to the volume that holds the image's DXE drivers, inside the compressed section
that holds that volume where it is one: the data is decoded, the files are added after the
volume's last file, and the sections and files around it get their new sizes and checksums, the
data encoded again. Volumes keep their lengths and places; when the result does not fit (the
volume's free space, or the flash volume around a compressed section) the command refuses in one
line and writes nothing. NEW is checked before anything is done and written whole or not at all.)";

const char SET_VARIABLES_HELP[] = R"(
Writes the board's variables into the variable store of a variables image (the UEFI
authenticated-variable layout) after the variables it holds, as the firmware's SetVariable adds
them: a variable of the same name and GUID already there is marked deleted. The firmware then
boots with them, as the board has them, and acpipub run --vars reads them back. NEW is checked
before anything is done and written whole or not at all.)";

void PrintNode(const fwimage::Node& node, int depth) {
    using Kind = fwimage::Node::Kind;
    std::string line(2 * depth, ' ');
    std::string guid = node.guid ? " " + model::GuidText(*node.guid) : "";
    switch (node.kind) {
    case Kind::Volume:
        line += "volume " + model::Hex(node.offset) + guid + " (" + node.note + "), " +
                model::Hex(node.size) + " bytes";
        if (node.note.rfind("FFS", 0) == 0) {
            line += ", " + model::Hex(node.freeBytes) + " free";
        }
        break;
    case Kind::File:
        line += "file " + model::Hex(node.offset) + guid + " " + fwimage::FileTypeName(node.type) +
                (node.name.empty() ? "" : " \"" + node.name + "\"") + ", " + model::Hex(node.size) +
                " bytes" + (node.deleted ? ", deleted" : "");
        break;
    case Kind::Section:
        line += "section " + model::Hex(node.offset) + " " + fwimage::SectionTypeName(node.type) +
                guid + ", " + model::Hex(node.size) + " bytes" +
                (node.note.empty() ? "" : ": " + node.note);
        break;
    case Kind::VariableStore:
        line += "variable store " + model::Hex(node.offset) + " (" + node.note + "), " +
                model::Hex(node.size) + " bytes, " + model::Hex(node.freeBytes) + " free";
        break;
    case Kind::Variable:
        line += "variable " + model::Hex(node.offset) + " \"" + node.name + "\"" + guid +
                " attributes " + model::Hex(node.attributes) + ", " + model::Hex(node.data.size()) +
                " bytes";
        break;
    }
    std::printf("%s\n", model::OneLine(line).c_str());
    for (const fwimage::Node& child : node.children) {
        PrintNode(child, depth + 1);
    }
}

std::vector<uint8_t> ReadImageFile(const std::string& path,
                                   std::vector<model::FileIdentity>* identities = nullptr) {
    model::FileIdentity identity;
    std::vector<uint8_t> bytes =
        model::ReadInputFile(path, fwimage::FIRMWARE_IMAGE_LIMIT, &identity);
    if (identities != nullptr) {
        identities->push_back(identity);
    }
    return bytes;
}

// An image's errors name the image.
template <typename Work> auto InImage(const std::string& path, Work work) {
    try {
        return work();
    } catch (const fwimage::ImageError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

int List(const std::string& path) {
    std::vector<uint8_t> image = ReadImageFile(path);
    std::vector<fwimage::Node> volumes = InImage(path, [&] { return fwimage::ReadImage(image); });
    std::printf("image %s, %s bytes\n", path.c_str(), model::Hex(image.size()).c_str());
    for (const fwimage::Node& volume : volumes) {
        PrintNode(volume, 1);
    }
    return 0;
}

int Insert(const std::string& imagePath, const std::vector<std::string>& ffsPaths,
           const std::string& out) {
    std::vector<model::FileIdentity> inputs;
    std::vector<uint8_t> image = ReadImageFile(imagePath, &inputs);
    std::vector<fwimage::FfsInput> files;
    for (const std::string& path : ffsPaths) {
        files.push_back({path, ReadImageFile(path, &inputs)});
    }
    OutputTargets targets(std::nullopt, {{"--out", out}}, inputs);
    fwimage::Insertion insertion =
        InImage(imagePath, [&] { return fwimage::InsertFiles(image, files); });
    targets.Write({}, {std::string(insertion.image.begin(), insertion.image.end())});
    for (const std::string& line : insertion.report) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("image: %s (%s bytes, as %s)\n", out.c_str(),
                model::Hex(insertion.image.size()).c_str(), imagePath.c_str());
    return 0;
}

int SetVariables(const std::string& vars, const std::optional<std::string>& boardFile,
                 const std::string& out) {
    model::BoardSource source = LoadBoardSource(boardFile);
    model::Board board = model::ParseBoard(source);
    std::vector<model::FileIdentity> inputs = *source.filesRead;
    std::vector<uint8_t> image = VariablesImageOf(board, vars, inputs);
    // Checked once every input is known, so that NEW is none of them.
    OutputTargets targets(std::nullopt, {{"--out", out}}, inputs);
    targets.Write({}, {std::string(image.begin(), image.end())});
    std::printf("%zu variables of %s written into the store of %s: %s\n", board.variables.size(),
                source.name.c_str(), vars.c_str(), out.c_str());
    return 0;
}

} // namespace

CommandAction DefineFirmwareCommand(CLI::App& command) {
    command.require_subcommand(1);
    auto image = std::make_shared<std::string>();
    auto files = std::make_shared<std::vector<std::string>>();
    auto out = std::make_shared<std::string>();
    CLI::App* list = command.add_subcommand("list", "the volumes, files and sections of an image");
    list->add_option("IMAGE", *image, "a flash image, a variables image or a volume")->required();
    list->footer(LIST_HELP);
    CLI::App* insert =
        command.add_subcommand("insert", "add FFS files to the image's volume of DXE drivers");
    insert->add_option("IMAGE", *image, "the flash image")->required();
    insert->add_option("FILE", *files, "an FFS file to add")->required()->type_name("FILE.ffs");
    insert->add_option("--out", *out, "the image to write")->required()->type_name("NEW");
    insert->footer(INSERT_HELP);
    auto board = std::make_shared<std::optional<std::string>>();
    CLI::App* variables = command.add_subcommand(
        "set-variables", "write a board's variables into a variables image's store");
    variables->add_option("VARS", *image, "the variables image")->required();
    variables->add_option("--board", *board, "the board file; default: the built-in board")
        ->type_name("FILE");
    variables->add_option("--out", *out, "the variables image to write")
        ->required()
        ->type_name("NEW");
    variables->footer(SET_VARIABLES_HELP);
    return [list, insert, image, files, out, board] {
        return list->parsed()     ? List(*image)
               : insert->parsed() ? Insert(*image, *files, *out)
                                  : SetVariables(*image, *board, *out);
    };
}

} // namespace sim
