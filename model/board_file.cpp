// Reading a board file: the JSON text and the files it names, checked into a Board.
#include "model/board.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "driver/chipset/chipset_device_ids.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "model/efivarfs.h"
#include "model/hex_bytes.h"
#include "model/json_errors.h"

namespace model {

namespace {

using Json = nlohmann::json;

// One JSON value and where it sits in the board, for messages.
class Node {
public:
    // Holds references to the source and to a value inside the parsed document, so both must
    // outlive the node. ParseBoard keeps the document in a local for as long as it uses nodes. The
    // path and the key are copies, so a child node does not depend on its parent.
    Node(const BoardSource& source, const Json& value, std::string path, std::string key = "")
        : source_(source), value_(value), path_(std::move(path)), key_(std::move(key)) {}

    // Because this never returns, callers can use a value right after its check. For the signature
    // in "cpu" the message reads: board name, key "cpu.signature", expected and the text given
    // here.
    [[noreturn]] void Fail(const std::string& expected) const {
        throw BoardError(source_.name + ": key \"" + path_ + "\": expected " + expected);
    }
    const Json& Value() const { return value_; }
    const std::string& Path() const { return path_; }
    // The object key this value was reached by ("" for an array element or the top).
    const std::string& Key() const { return key_; }
    const BoardSource& Source() const { return source_; }

    // A missing key makes the JSON library throw its own exception and not a BoardError, so
    // callers test Has first or pass a key they got by iterating the same object. The dot is left
    // out at the top, giving "hob" and then "hob.before".
    Node Member(const std::string& key) const {
        return Node(source_, value_.at(key), path_.empty() ? key : path_ + "." + key, key);
    }
    // Extends the path to a form like "hob.before[1]" and leaves the key empty, so KeyNumber has
    // nothing to read on an array element.
    Node Element(size_t index) const {
        return Node(source_, value_.at(index), path_ + "[" + std::to_string(index) + "]");
    }
    // False as well when the value is not an object, so it can be asked before the type is
    // checked.
    bool Has(const std::string& key) const { return value_.contains(key); }

    // An object whose keys all come from the list; an unknown key is named in the message.
    void ExpectObject(std::initializer_list<const char*> keys, const std::string& what) const {
        if (!value_.is_object()) {
            Fail(what);
        }
        for (const auto& [key, unused] : value_.items()) {
            // A structured binding cannot be captured by clang 14, which builds the fuzz targets.
            const std::string& name = key;
            if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return name == k; })) {
                std::string known;
                for (const char* k : keys) {
                    known += std::string(known.empty() ? "" : ", ") + "\"" + k + "\"";
                }
                // The failure is raised on a node for the unknown key itself, so the message
                // points at the misspelt key and not at the object around it.
                Node(source_, unused, path_.empty() ? key : path_ + "." + key)
                    .Fail("no such key here; known keys: " + known);
            }
        }
    }
    void ExpectArray(const std::string& what) const {
        if (!value_.is_array()) {
            Fail(what);
        }
    }

    bool Bool() const {
        if (!value_.is_boolean()) {
            Fail("true or false");
        }
        return value_.get<bool>();
    }
    std::string String(const std::string& what = "a string") const {
        if (!value_.is_string()) {
            Fail(what);
        }
        return value_.get<std::string>();
    }
    // A JSON integer or a "0x..." string, at most max.
    uint64_t Number(uint64_t max) const {
        std::string expected = "an integer 0.." + std::to_string(max) + " or a \"0x...\" string";
        uint64_t value = 0;
        // The parser stores a non-negative integer as unsigned, so the signed branch below sees
        // negative numbers. A number written as a fraction or with an exponent, such as 1.0 or
        // 1e3, is a float and ends in the last branch, refused even when its value is whole.
        if (value_.is_number_unsigned()) {
            value = value_.get<uint64_t>();
        } else if (value_.is_number_integer()) {
            Fail(expected); // negative
        } else if (value_.is_string()) {
            std::optional<uint64_t> parsed = ParseHexNumber(value_.get<std::string>());
            if (!parsed) {
                Fail(expected);
            }
            value = *parsed;
        } else {
            Fail(expected);
        }
        // One range check serves both spellings: with a max of 255, the integer 256 and the string
        // "0x100" fail alike. Callers rely on it when they cast the result to a narrower type.
        if (value > max) {
            Fail(expected);
        }
        return value;
    }
    uint8_t Byte() const { return static_cast<uint8_t>(Number(0xFF)); }

    // Plain hex byte pairs, "00ff10...".
    std::vector<uint8_t> HexBytes() const {
        std::string text = String("a string of hex byte pairs");
        // An odd count gets a message of its own, since "00ff1" holds nothing but valid digits and
        // the plain message would not tell what is wrong.
        if (text.size() % 2 != 0) {
            Fail("a string of hex byte pairs (an even number of hex digits)");
        }
        std::optional<std::vector<uint8_t>> bytes = BytesOfHex(text);
        if (!bytes) {
            Fail("a string of hex byte pairs");
        }
        return *bytes;
    }

    EFI_GUID Guid() const {
        const char* expected = "a GUID \"XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX\"";
        std::optional<EFI_GUID> guid = GuidOfText(String(expected));
        if (!guid) {
            Fail(expected);
        }
        return *guid;
    }

    // A path named by the board: relative to the board file and inside its folder.
    std::string RelativePath() const {
        std::string path = String("a path relative to the board file");
        std::stringstream parts(path);
        std::string part;
        if (path.find('\0') != std::string::npos) {
            Fail("a path without a NUL character (no file name holds one)");
        }
        // The check works on the text, part by part: "a..b/t.dat" passes, while "a/../t.dat" is
        // refused although it would end up inside the folder again. A backslash is refused
        // anywhere in the path.
        bool escapes = path.empty() || path[0] == '/' || path.find('\\') != std::string::npos;
        while (std::getline(parts, part, '/')) {
            escapes = escapes || part == "..";
        }
        if (escapes) {
            Fail("a path relative to the board file that stays inside its folder, not \"" + path +
                 "\"");
        }
        return path;
    }

    // A file named by the board (or one inside a folder it names).
    std::vector<uint8_t> File(const std::string& path, const InputLimit& limit) const {
        // Turns the reader's InputError into a BoardError that also names the key, so a user sees
        // which board entry led to the file. CompiledTable does the same for the compiler's
        // errors.
        try {
            return source_.read(path, limit);
        } catch (const InputError& e) {
            Fail(std::string("a readable file; ") + e.what());
        }
    }
    std::vector<uint8_t> File(const InputLimit& limit) const { return File(RelativePath(), limit); }

    // The table compiled from a source the board names.
    std::vector<uint8_t> CompiledTable(const std::string& path, const InputLimit& limit) const {
        // BoardSourceFromFile leaves compile unset, so a caller that accepts table sources has to
        // set it before ParseBoard runs.
        if (!source_.compile) {
            Fail("a table file; \"" + path +
                 "\" is a table source, which only the acpipub command compiles");
        }
        try {
            return source_.compile(path, limit);
        } catch (const InputError& e) {
            Fail(std::string("a table source that compiles; ") + e.what());
        }
    }

    // The names in a folder the board names; nullopt when the path is not a folder the board
    // can list (reading it as a file then says why).
    std::optional<std::vector<std::string>> Folder(const std::string& path) const {
        if (!source_.names) {
            return std::nullopt;
        }
        try {
            return source_.names(path);
        } catch (const InputError&) {
            // The error is dropped on purpose of the probe: ParseTables asks this about every
            // entry, and a plain file is the usual reason for a failure. The read that follows
            // reports a path that is neither.
            return std::nullopt;
        }
    }

    static std::optional<uint64_t> ParseHexNumber(const std::string& text) {
        // The length limits admit "0x" and 1 to 16 digits. Sixteen digits are 64 bits, so the
        // shift below cannot lose any and needs no overflow check. "0x1F" gives 1, then 1 * 16 +
        // 15 = 31.
        if (text.size() < 3 || text.size() > 18 || text[0] != '0' ||
            (text[1] != 'x' && text[1] != 'X')) {
            return std::nullopt;
        }
        uint64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            int digit = HexDigitValue(text[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value << 4 | static_cast<uint64_t>(digit);
        }
        return value;
    }

private:
    const BoardSource& source_;
    const Json& value_;
    std::string path_;
    std::string key_;
};

// An object whose keys are numbers or names that the caller checks.
void ExpectMap(const Node& node, const std::string& what) {
    if (!node.Value().is_object()) {
        node.Fail(what);
    }
}

// A decimal number as a board writes it in text: digits only, no sign, blank or leading zero
// (so "010" is not taken for ten, nor for eight).
std::optional<uint64_t> ParseDecimal(const std::string& text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since the product could wrap. UINT64_MAX ends in ...1615: with
        // value 1844674407370955161 a digit 5 still passes and gives exactly UINT64_MAX, while a
        // digit 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// A decimal or "0x..." key of an object ("pcd" tokens, offsets, addresses), the whole key.
uint64_t KeyNumber(const Node& node, uint64_t max, const std::string& what) {
    const std::string& text = node.Key();
    // Hex is tried first and decimal second. The two forms cannot be confused: a hex key needs an
    // "x" in second place, which ParseDecimal refuses, and a short key such as "0" is too short
    // for hex and is read as decimal.
    std::optional<uint64_t> value = Node::ParseHexNumber(text);
    if (!value) {
        value = ParseDecimal(text);
    }
    if (!value || *value > max) {
        node.Fail("the key to be " + what + ", a decimal or \"0x...\" number up to " +
                  std::to_string(max));
    }
    return *value;
}

// A value stored at a byte offset: a "0x" string of 4 or 8 hex digits is a u16 or u32,
// little-endian; anything else is one byte.
std::vector<uint8_t> OffsetValue(const Node& node) {
    if (node.Value().is_string()) {
        std::string text = node.Value().get<std::string>();
        // The written width decides, prefix included: 6 characters make two bytes and 10 make
        // four. Leading zeros therefore count: "0x0012" stores 12 00, while "0x12" stores the
        // single byte 12. A plain JSON integer is one byte at most, so 4660 is refused where
        // "0x1234" is accepted.
        if (text.size() == 6 || text.size() == 10) {
            std::optional<uint64_t> value = Node::ParseHexNumber(text);
            if (!value) {
                node.Fail("a byte, or a \"0x\" string of 4 or 8 hex digits");
            }
            std::vector<uint8_t> bytes;
            // The lowest byte goes first: "0x1234" has (6 - 2) / 2 = 2 bytes, 34 and then 12.
            for (size_t i = 0; i < (text.size() - 2) / 2; ++i) {
                bytes.push_back(static_cast<uint8_t>(*value >> (8 * i)));
            }
            return bytes;
        }
    }
    return {node.Byte()};
}

// A byte image: {"size", "fill", "set": {"<offset>": value}}.
std::vector<uint8_t> ByteImage(const Node& node) {
    node.ExpectObject({"size", "fill", "set"}, "an object with \"size\", \"fill\" and \"set\"");
    if (!node.Has("size")) {
        node.Fail("an object with a \"size\"");
    }
    // The size is capped at 1 MiB before anything is allocated. Without a "fill" the image starts
    // as zeros, and "set" then overwrites single places in it.
    std::vector<uint8_t> bytes(node.Member("size").Number(0x100000),
                               node.Has("fill") ? node.Member("fill").Byte() : 0);
    if (node.Has("set")) {
        Node set = node.Member("set");
        ExpectMap(set, "an object of \"<offset>\": value");
        // The library walks object keys in string order, so "10" comes before "2". Where two
        // values overlap, the one later in that order stands.
        for (const auto& [key, unused] : set.Value().items()) {
            Node entry = set.Member(key);
            // Must come before the offset is read: bytes.size() - 1 would wrap for an empty image
            // and let any offset through.
            if (bytes.empty()) {
                entry.Fail("no offset: an image of 0 bytes has no byte to set");
            }
            uint64_t offset = KeyNumber(entry, bytes.size() - 1, "an offset inside the image");
            std::vector<uint8_t> value = OffsetValue(entry);
            // offset < size here, so the room left cannot wrap (as offset + value size could).
            if (value.size() > bytes.size() - offset) {
                entry.Fail("a value that fits inside the image of " + std::to_string(bytes.size()) +
                           " bytes");
            }
            std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(offset));
        }
    }
    return bytes;
}

// Linux efivarfs: the variable's attributes (u32) come before its data.
uint32_t TakeEfivarfsAttributes(const Node& at, const std::string& path,
                                std::vector<uint8_t>& data) {
    // Exactly 4 bytes are enough and leave a variable with empty data.
    if (data.size() < EFIVARFS_ATTRIBUTES_SIZE) {
        at.Fail("an efivarfs file of at least 4 bytes (the attributes); \"" + path + "\" holds " +
                std::to_string(data.size()));
    }
    uint32_t attributes = Read32(data.data(), 0);
    // Strips the prefix in place, so the caller's data holds the variable's contents alone. A file
    // of the bytes 07 00 00 00 01 gives attributes 7 and one data byte, 01. The node serves the
    // error message only.
    data.erase(data.begin(), data.begin() + EFIVARFS_ATTRIBUTES_SIZE);
    return attributes;
}

bool AsciiName(const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters where char is signed: a byte such as 0xC3 would then be negative and
        // compare below 0x80.
        return static_cast<unsigned char>(c) >= 0x80 || c == 0;
    });
}

// Every file named "<Name>-<GUID>" in the folder, in name order; other files are left out with
// a warning, since a copy of efivarfs may have picked up a stray file.
void ParseEfivarfsFolder(const Node& folder, Board& board) {
    std::string dir = folder.RelativePath();
    std::optional<std::vector<std::string>> names;
    try {
        // Does not go through Node::Folder, which hides the reason for a failure. Here a folder is
        // required, so the reason belongs in the message, and a source that cannot list at all
        // throws the same type to share the one handler.
        if (!folder.Source().names) {
            throw InputError("\"" + dir + "\" cannot be listed");
        }
        names = folder.Source().names(dir); // its own message: missing, unreadable, not a folder
    } catch (const InputError& e) {
        folder.Fail(std::string("a folder of efivarfs files; ") + e.what());
    }
    // Makes the order of variables, and of the warnings about stray files, independent of how the
    // folder was listed.
    std::sort(names->begin(), names->end());
    for (const std::string& file : *names) {
        std::string path = dir + "/" + file;
        std::optional<EfivarfsName> variable = ParseEfivarfsFileName(file);
        if (!variable) {
            board.warnings.push_back(
                {WARN_EFIVARFS_FILE_LEFT_OUT, folder.Source().name + ": \"" + path +
                                                  "\" is not named <Name>-<GUID>; it is left out"});
            continue;
        }
        // The 7 merely fills the field until the attributes are taken from the front of the data
        // just below.
        Board::VariableValue value{variable->name, variable->guid, 7,
                                   folder.File(path, VARIABLE_FILE_LIMIT)};
        value.attributes = TakeEfivarfsAttributes(folder, path, value.data);
        board.variables.push_back(std::move(value));
    }
}

void ParseVariable(const Node& v, Board& board) {
    v.ExpectObject({"name", "guid", "attributes", "hex", "file", "efivarfs", "image"},
                   "a variable object");
    // Counts the places the data can come from. "efivarfs" is not one of them: inside a variable
    // object it is a flag that tells how to read "file".
    int sources = (v.Has("hex") ? 1 : 0) + (v.Has("file") ? 1 : 0) + (v.Has("image") ? 1 : 0);
    if (sources != 1) {
        v.Fail("exactly one of \"hex\", \"file\" and \"image\"");
    }
    // A file named as efivarfs names it brings its own name, GUID and attributes.
    std::optional<std::string> path;
    std::optional<EfivarfsName> named;
    if (v.Has("file")) {
        path = v.Member("file").RelativePath();
        // The file name is consulted only when both keys are absent. With just one of them given,
        // named stays empty and the check below refuses the entry, so a name and a GUID never come
        // from different places. For a path without a slash, npos + 1 is 0 and the whole path is
        // the file name.
        if (!v.Has("name") && !v.Has("guid")) {
            named = ParseEfivarfsFileName(path->substr(path->rfind('/') + 1));
        }
    }
    if (!named && (!v.Has("name") || !v.Has("guid"))) {
        v.Fail("a variable with a \"name\" and a \"guid\", or a \"file\" named <Name>-<GUID>");
    }
    Board::VariableValue value;
    value.name = named ? named->name : v.Member("name").String();
    if (!AsciiName(value.name)) {
        v.Member("name").Fail("a non-empty ASCII name");
    }
    value.guid = named ? named->guid : v.Member("guid").Guid();
    // A file that gave the variable its name is taken to start with attributes, and a file named
    // by explicit keys is not. The flag overrides either guess, so false keeps the first four
    // bytes of such a file as data.
    bool efivarfs = v.Has("efivarfs") ? v.Member("efivarfs").Bool() : named.has_value();
    if (efivarfs && !v.Has("file")) {
        v.Member("efivarfs").Fail("\"efivarfs\" only together with \"file\"");
    }
    // Stays empty unless an efivarfs file supplies it, which is how "hex", "image" and raw files
    // come to the default of 7.
    std::optional<uint32_t> attributes;
    if (v.Has("hex")) {
        value.data = v.Member("hex").HexBytes();
    } else if (v.Has("image")) {
        value.data = ByteImage(v.Member("image"));
    } else {
        // The path is set here: exactly one source was given, and it is neither "hex" nor "image".
        value.data = v.Member("file").File(*path, VARIABLE_FILE_LIMIT);
        if (efivarfs) {
            attributes = TakeEfivarfsAttributes(v.Member("file"), *path, value.data);
        }
    }
    // An explicit "attributes" wins over the ones an efivarfs file carries.
    value.attributes = v.Has("attributes")
                           ? static_cast<uint32_t>(v.Member("attributes").Number(0xFFFFFFFF))
                           : attributes.value_or(7);
    board.variables.push_back(std::move(value));
}

// A list of variables, whose entries may also be {"efivarfs": "<folder>"}, or that one object
// alone. A later entry for the same name and GUID replaces an earlier one.
void ParseVariables(const Node& node, Board& board) {
    // The type of "efivarfs" tells the two entries apart: a string names a folder, while true or
    // false is the flag of a single variable and leaves the entry to ParseVariable.
    auto isFolder = [](const Node& entry) {
        return entry.Value().is_object() && entry.Has("efivarfs") &&
               entry.Value().at("efivarfs").is_string();
    };
    if (node.Value().is_object()) {
        node.ExpectObject({"efivarfs"}, "a list of variables, or {\"efivarfs\": folder}");
        if (!isFolder(node)) {
            node.Fail("a list of variables, or {\"efivarfs\": folder}");
        }
        ParseEfivarfsFolder(node.Member("efivarfs"), board);
        return;
    }
    node.ExpectArray("a list of variables, or {\"efivarfs\": folder}");
    for (size_t i = 0; i < node.Value().size(); ++i) {
        Node entry = node.Element(i);
        if (isFolder(entry)) {
            // Refuses further keys beside the folder, such as "attributes", which would otherwise
            // be ignored without a word.
            entry.ExpectObject({"efivarfs"}, "{\"efivarfs\": folder} alone");
            ParseEfivarfsFolder(entry.Member("efivarfs"), board);
        } else {
            ParseVariable(entry, board);
        }
    }
}

void ParsePcd(const Node& pcd, Board& board) {
    ExpectMap(pcd, "an object of \"<token>\": value");
    for (const auto& [key, unused] : pcd.Value().items()) {
        Node entry = pcd.Member(key);
        uint64_t token = KeyNumber(entry, 0xFFFFFFFF, "a PCD token");
        // A boolean is stored as 1 or 0, so a feature flag can be written as true. The token was
        // limited to 32 bits above, while the value may use all 64.
        board.pcd[token] =
            entry.Value().is_boolean() ? (entry.Bool() ? 1 : 0) : entry.Number(UINT64_MAX);
    }
}

void ParseHob(const Node& hob, Board& board) {
    hob.ExpectObject({"list", "platform_info", "before"}, "an object");
    if (hob.Has("list")) {
        board.hobList = hob.Member("list").Bool();
    }
    if (hob.Has("platform_info")) {
        Node info = hob.Member("platform_info");
        // The JSON type selects the form: an object is a byte image, and anything else must be a
        // hex string.
        board.platformInfo = info.Value().is_object() ? ByteImage(info) : info.HexBytes();
    }
    if (hob.Has("before")) {
        Node before = hob.Member("before");
        before.ExpectArray("a list of {\"guid\", \"hex\"}");
        for (size_t i = 0; i < before.Value().size(); ++i) {
            Node entry = before.Element(i);
            entry.ExpectObject({"guid", "hex"}, "an object with \"guid\" and \"hex\"");
            if (!entry.Has("guid") || !entry.Has("hex")) {
                entry.Fail("an object with \"guid\" and \"hex\"");
            }
            board.hobsBefore.push_back(
                {entry.Member("guid").Guid(), entry.Member("hex").HexBytes()});
        }
    }
    // The limit is put on the sum of all HOB data, which also bounds each single HOB. 0xFF00 is
    // 65280, which leaves 255 of the 65535 that a 16-bit length can express. The check runs even
    // when "list" is false.
    size_t size = board.platformInfo ? board.platformInfo->size() : 0;
    for (const Board::GuidHob& h : board.hobsBefore) {
        size += h.data.size();
    }
    if (size > 0xFF00) {
        hob.Fail("HOB data that fits the 16-bit HOB length");
    }
}

void ParseCpu(const Node& cpu, Board& board) {
    cpu.ExpectObject({"signature", "msr_ce", "processors", "boot_processor"}, "an object");
    if (cpu.Has("signature")) {
        board.cpuSignature = static_cast<uint32_t>(cpu.Member("signature").Number(0xFFFFFFFF));
    }
    if (cpu.Has("msr_ce")) {
        board.msrCe = cpu.Member("msr_ce").Number(UINT64_MAX);
    }
    if (cpu.Has("processors")) {
        Node list = cpu.Member("processors");
        list.ExpectArray("a list of processors");
        // An empty list is refused because the boot processor is an index into it, and the bound
        // size - 1 further down would wrap.
        if (list.Value().empty()) {
            list.Fail("at least one processor");
        }
        // A Board starts with one default processor, which a given list replaces and does not
        // extend.
        board.processors.clear();
        for (size_t i = 0; i < list.Value().size(); ++i) {
            Node p = list.Element(i);
            p.ExpectObject({"apic_id", "package", "core", "thread", "enabled"},
                           "a processor object");
            FirmwareModel::Processor processor;
            // Numbers left out are 0, so a processor can be listed with just the fields that
            // differ from that. "enabled" works the other way and counts as true when absent.
            auto field = [&](const char* key) {
                return p.Has(key) ? static_cast<uint32_t>(p.Member(key).Number(0xFFFFFFFF)) : 0u;
            };
            processor.apicId = field("apic_id");
            processor.package = field("package");
            processor.core = field("core");
            processor.thread = field("thread");
            processor.enabled = !p.Has("enabled") || p.Member("enabled").Bool();
            board.processors.push_back(processor);
        }
    }
    if (cpu.Has("boot_processor")) {
        // Has to follow the processor list, whose final size sets the range. With four processors
        // the index may be 0 to 3, and without a list only 0 is accepted.
        board.bootProcessor = cpu.Member("boot_processor").Number(board.processors.size() - 1);
    }
}

void ParseChipset(const Node& chipset, Board& board) {
    chipset.ExpectObject({"series", "generation", "revision", "device_id"}, "an object");
    // The two are equal when both keys are present or both are absent, so this one comparison
    // refuses both cases.
    if (chipset.Has("series") == chipset.Has("device_id")) {
        chipset.Fail("either \"series\" (with \"generation\") or \"device_id\"");
    }
    if (chipset.Has("device_id")) {
        if (chipset.Has("generation")) {
            chipset.Member("generation").Fail("no \"generation\" beside \"device_id\"");
        }
        board.chipsetDeviceId = static_cast<uint16_t>(chipset.Member("device_id").Number(0xFFFF));
    } else {
        std::string series = chipset.Member("series").String("\"H\", \"LP\" or \"none\"");
        // Number admits 0 to 2, and the 0 is turned away separately below. Left out, the
        // generation is 1, the one value that "LP" accepts too.
        uint64_t generation =
            chipset.Has("generation") ? chipset.Member("generation").Number(2) : 1;
        if (generation == 0) {
            chipset.Member("generation").Fail("1 or 2");
        }
        if (series == "H") {
            // The series and generation are turned into a concrete device ID here, so the rest of
            // the model deals with an ID whichever form the board used.
            board.chipsetDeviceId =
                FirstDeviceIdOf(CHIPSET_SERIES_H, static_cast<UINT32>(generation));
        } else if (series == "LP") {
            if (generation != 1) {
                chipset.Member("generation").Fail("1: the LP series has one generation");
            }
            board.chipsetDeviceId = FirstDeviceIdOf(CHIPSET_SERIES_LP, CHIPSET_GENERATION_1);
        } else if (series == "none") {
            // An id of no class: the driver sees an unrecognised chipset.
            board.chipsetDeviceId =
                FirstDeviceIdOf(CHIPSET_SERIES_UNKNOWN, CHIPSET_GENERATION_UNKNOWN);
        } else {
            chipset.Member("series").Fail("\"H\", \"LP\" or \"none\"");
        }
    }
    // Read for both forms. Without it the revision stays 0, and ApplyBoard writes that 0 along
    // with the device ID.
    if (chipset.Has("revision")) {
        board.chipsetRevision = chipset.Member("revision").Byte();
    }
}

void ParsePci(const Node& pci, Board& board) {
    ExpectMap(pci, "an object of \"B:D.F\": {\"<offset>\": value}");
    for (const auto& [key, unused] : pci.Value().items()) {
        Node function = pci.Member(key);
        // "B:D.F", each part decimal.
        size_t colon = key.find(':'), dot = key.find('.', colon == std::string::npos ? 0 : colon);
        std::optional<uint64_t> bus, device, fn;
        // The dot is searched for from the colon onwards, so the length dot - colon - 1 cannot
        // wrap. In "0:31.1" the colon is at 1 and the dot at 4, which gives "0", two characters
        // "31" and "1". When either mark is missing the numbers stay empty and the check below
        // refuses the key.
        if (colon != std::string::npos && dot != std::string::npos) {
            bus = ParseDecimal(key.substr(0, colon));
            device = ParseDecimal(key.substr(colon + 1, dot - colon - 1));
            fn = ParseDecimal(key.substr(dot + 1));
        }
        if (!bus || !device || !fn || *bus > 255 || *device > 31 || *fn > 7) {
            function.Fail("the key to be a PCI function \"B:D.F\" (bus 0..255, device 0..31, "
                          "function 0..7)");
        }
        ExpectMap(function, "an object of \"<offset>\": value");
        Board::PciFunction entry;
        entry.bus = static_cast<uint8_t>(*bus);
        entry.device = static_cast<uint8_t>(*device);
        entry.function = static_cast<uint8_t>(*fn);
        for (const auto& [offsetKey, unusedValue] : function.Value().items()) {
            Node value = function.Member(offsetKey);
            // Must be tested before KeyNumber, which would refuse the word as an offset. It sets a
            // flag of the board and adds no configuration byte.
            if (offsetKey == "hidden") {
                if (*bus != 0 || *device != 31 || *fn != 1) {
                    value.Fail("\"hidden\" only on the sideband bridge \"0:31.1\"");
                }
                board.sidebandHidden = value.Bool();
                continue;
            }
            uint64_t offset = KeyNumber(value, 0xFFF, "a configuration offset");
            std::vector<uint8_t> bytes = OffsetValue(value);
            // The offset is at most 0xFFF and a value has at most 4 bytes, so the sum cannot
            // overflow. At 0xFFE two bytes end exactly at 0x1000 and pass, while four are refused.
            if (offset + bytes.size() > 0x1000) {
                value.Fail("a value inside the 4 KiB configuration space");
            }
            // Wider values are split into single bytes: "0x1234" at offset 2 becomes 0x34 at 2 and
            // 0x12 at 3. ApplyBoard can then write everything with 8-bit accesses.
            for (size_t i = 0; i < bytes.size(); ++i) {
                entry.bytes.push_back({static_cast<uint16_t>(offset + i), bytes[i]});
            }
        }
        // Added even when it has no bytes, for instance when "hidden" was its one key.
        board.pci.push_back(std::move(entry));
    }
}

void ParseMmio(const Node& mmio, Board& board) {
    ExpectMap(mmio, "an object of \"<address>\": u32");
    for (const auto& [key, unused] : mmio.Value().items()) {
        Node value = mmio.Member(key);
        uint64_t address = KeyNumber(value, UINT64_MAX, "an MMIO address");
        // The value is one 32-bit number however it is written. The digit count does not set a
        // width here, unlike in the "pci" offsets.
        board.mmio[address] = static_cast<uint32_t>(value.Number(0xFFFFFFFF));
    }
}

// One raw table, checked; a refused one is named by its file and its place in a dump.
// How a list's tables are checked: a table the board preinstalls must be one whole table; a
// storage section is handed to the driver as the file holds it.
enum class TableList { Preinstalled, StorageFile };

void AddRawTable(const Node& entry, const std::string& where, std::vector<uint8_t> bytes,
                 Board& board, std::vector<Board::Table>& tables, TableList kind) {
    // Every table costs the firmware (and its model) a page at least when it is installed.
    size_t named = tables.size() +
                   (&tables == &board.preinstalled ? 0 : board.preinstalled.size()) +
                   (board.storageFile1 ? board.storageFile1->size() : 0) +
                   (board.storageFile2 ? board.storageFile2->size() : 0);
    // The count is the list being filled plus the preinstalled and storage lists already stored in
    // the board. An acpidump is filled straight into board.preinstalled, and the address
    // comparison above keeps that list from being counted twice. With 4000 tables preinstalled,
    // the first storage file can hold 96, and the next one is refused.
    if (named >= BOARD_TABLE_LIMIT) {
        entry.Fail("at most " + std::to_string(BOARD_TABLE_LIMIT) +
                   " tables in all the board's table lists; \"" + where + "\" is one more");
    }
    try {
        std::string name = entry.Source().name + ": " + where;
        // The kind picks the checker, and both may add to the board's warnings under a name that
        // starts with the board file. A refusal is raised on the list entry, with the file or dump
        // position in the text.
        std::vector<uint8_t> table =
            kind == TableList::StorageFile
                ? CheckStorageSection(std::move(bytes), name, board.warnings)
                : CheckRawTable(std::move(bytes), name, board.warnings);
        tables.push_back({where, std::move(table)});
    } catch (const TableInputError& e) {
        entry.Fail("\"" + where + "\" to be " + e.what());
    }
}

// The tables of acpidump text, in the order printed; the RSDP, RSDT and XSDT are left out, since
// the platform's table service builds its own.
void AddDumpedTables(const Node& entry, const std::string& path, const std::vector<uint8_t>& text,
                     Board& board, std::vector<Board::Table>& tables, TableList kind) {
    std::vector<DumpedTable> dumped;
    try {
        dumped = ParseAcpidump(std::string(text.begin(), text.end()));
    } catch (const TableInputError& e) {
        entry.Fail("\"" + path + "\" to be " + e.what());
    }
    for (DumpedTable& t : dumped) {
        if (!IsRootTable(t.signature)) {
            AddRawTable(entry,
                        path + " (" + t.signature + " of line " + std::to_string(t.line) + ")",
                        std::move(t.bytes), board, tables, kind);
        }
    }
}

// A table list: each entry a raw table file, a table source (the table compiled from it), an
// acpidump text file (all its tables) or an acpixtract folder (its .dat files in table order).
std::vector<Board::Table> ParseTables(const Node& list, Board& board, TableList kind) {
    list.ExpectArray("a list of table files, acpidump files or acpixtract folders");
    // A local list, stored in the board by the caller once it is complete. AddRawTable depends on
    // this: it adds the size of this list to those of the stored ones.
    std::vector<Board::Table> tables;
    for (size_t i = 0; i < list.Value().size(); ++i) {
        Node entry = list.Element(i);
        std::string path = entry.RelativePath();
        // The order of the tests settles what an entry is: a folder first, whatever its name, then
        // a source by its suffix, and last a file by its contents.
        if (std::optional<std::vector<std::string>> names = entry.Folder(path)) {
            std::vector<std::string> files = AcpixtractFiles(*names);
            if (files.empty()) {
                entry.Fail("an acpixtract folder with .dat files; \"" + path + "\" has none");
            }
            for (const std::string& file : files) {
                std::string where = path + "/" + file;
                // Files in a folder go in as raw tables and are not looked at as acpidump text or
                // as sources.
                AddRawTable(entry, where, entry.File(where, TABLE_FILE_LIMIT), board, tables, kind);
            }
            continue;
        }
        if (IsTableSource(path)) {
            AddRawTable(entry, path, entry.CompiledTable(path, TABLE_FILE_LIMIT), board, tables,
                        kind);
            continue;
        }
        std::vector<uint8_t> bytes = entry.File(path, TABLE_FILE_LIMIT);
        // The contents decide and not the file name, so a dump may have any name. The bytes
        // already read serve both branches.
        if (LooksLikeAcpidump(bytes)) {
            AddDumpedTables(entry, path, bytes, board, tables, kind);
        } else {
            AddRawTable(entry, path, std::move(bytes), board, tables, kind);
        }
    }
    return tables;
}

// Follows the parser through the board text: the key path it stands at, for messages about what
// the parser itself refuses (a number beyond 64 bits, a syntax error), and the keys each open
// object has had, so that a key given twice is refused instead of the last one silently winning.
class ParsePosition {
public:
    // Keeps a reference to the name, so the board source must outlive this object.
    explicit ParsePosition(const std::string& boardName) : boardName_(boardName) {}

    void Start(bool array, int depth) {
        // Counts the new container as an element of the array around it, so it has to come before
        // the push that makes the container itself the innermost frame.
        NextElement();
        // The depth is the number of containers already open, so the 64th still opens and the 65th
        // is refused.
        if (depth >= MAX_DEPTH) {
            Fail("at most " + std::to_string(MAX_DEPTH) + " levels of nesting");
        }
        // The index starts at -1, so the first element of an array moves it to 0, and Path shows
        // no index for an array that has had no element yet.
        frames_.push_back({array, {}, "", -1});
    }
    void End() { frames_.pop_back(); }
    void Key(const std::string& key) {
        // Set before the duplicate test, so that the message raised by a failure names the
        // repeated key.
        frames_.back().key = key;
        if (!frames_.back().keys.insert(frames_.back().key).second) {
            Fail("each key once in an object; this one is given twice");
        }
    }
    // Moves the index when the value stands in an array. In an object Key has already set the
    // position, and nothing changes.
    void Value() { NextElement(); }
    int Depth() const { return static_cast<int>(frames_.size()); }

    // "pcd.290", "variables[1].image.set.0x20"; "" before the first key.
    std::string Path() const {
        // Builds the path from the outermost frame inwards. With the key "variables", then index
        // 1, then the key "image", it is "variables[1].image". A key stays in its frame after its
        // value has ended, so the path then still names the last key seen.
        std::string path;
        for (const Frame& frame : frames_) {
            if (frame.array && frame.index >= 0) {
                path += "[" + std::to_string(frame.index) + "]";
            } else if (!frame.array && !frame.key.empty()) {
                path += (path.empty() ? "" : ".") + frame.key;
            }
        }
        return path;
    }

    [[noreturn]] void Fail(const std::string& expected) const {
        throw BoardError(boardName_ + ": key \"" + Path() + "\": expected " + expected);
    }

private:
    static constexpr int MAX_DEPTH = 64;
    struct Frame {
        bool array;
        std::set<std::string> keys;
        std::string key;
        long index;
    };
    void NextElement() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().index;
        }
    }
    const std::string& boardName_;
    std::vector<Frame> frames_;
};

// The SAX events of the board text to a ParsePosition: a pass that keeps no document, so that
// the position and the keys are followed in time linear in the text (the library's parser with
// a callback rescans a container each time an element of it ends).
class PositionEvents {
public:
    // The method names and signatures are those the JSON library's SAX interface calls. Returning
    // true lets the parser go on. A failure in ParsePosition leaves through sax_parse as a
    // BoardError and does not use the return value.
    explicit PositionEvents(ParsePosition& position) : position_(position) {}
    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(Json::number_integer_t) { return Value(); }
    bool number_unsigned(Json::number_unsigned_t) { return Value(); }
    bool number_float(Json::number_float_t, const std::string&) { return Value(); }
    bool string(std::string&) { return Value(); }
    bool binary(Json::binary_t&) { return Value(); }
    bool start_object(std::size_t) { return Start(false); }
    bool start_array(std::size_t) { return Start(true); }
    bool key(std::string& key) {
        position_.Key(key);
        return true;
    }
    bool end_object() { return End(); }
    bool end_array() { return End(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // The library passes its errors as the common base class, so the cast finds out which one
        // it is. The syntax error is copied, because the reference is good for this call alone,
        // while ParseBoardText builds its message after the parser has returned.
        if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
            syntaxError.emplace(*syntax);
        } else {
            outOfRange = dynamic_cast<const Json::out_of_range*>(&e) != nullptr;
            otherError = !outOfRange;
        }
        // Stops the parser and makes sax_parse return false, which is how ParseBoardText learns of
        // the error.
        return false;
    }

    std::optional<Json::parse_error> syntaxError;
    bool outOfRange = false, otherError = false;

private:
    bool Value() {
        position_.Value();
        return true;
    }
    bool Start(bool array) {
        position_.Start(array, position_.Depth());
        return true;
    }
    bool End() {
        position_.End();
        return true;
    }
    ParsePosition& position_;
};

// Reads the text twice. The first pass finds errors, repeated keys and nesting that is too deep,
// while it knows the key path. The second builds the document, where a repeated key could no
// longer be seen.
Json ParseBoardText(const BoardSource& source) {
    ParsePosition position(source.name);
    PositionEvents events(position);
    if (!Json::sax_parse(source.text, &events)) {
        // A syntax error gets its position in the text and the last key before it. A number
        // outside the range of a double, such as 1e999, is well-formed JSON and is reported by its
        // key further down.
        if (events.syntaxError) {
            std::string near =
                position.Path().empty() ? "" : ", after key \"" + position.Path() + "\"";
            throw BoardError(source.name + ": not valid JSON at " +
                             JsonSyntaxError(source.text, *events.syntaxError) + near);
        }
        // A number the parser cannot hold; its message would echo the whole literal.
        position.Fail(events.outOfRange ? "a number that fits in 64 bits" : "valid JSON");
    }
    try {
        return Json::parse(source.text); // the same text the pass above accepted
    } catch (const Json::exception&) {
        position.Fail("valid JSON");
    }
}

} // namespace

bool IsTableSource(const std::string& path) {
    // The length is tested first, so the index cannot wrap. For "a.asl" the dot is looked for at 5
    // - 4 = 1. "a.aslx" has no dot at its place 2 and is not a source.
    if (path.size() < 4 || path[path.size() - 4] != '.') {
        return false;
    }
    std::string suffix;
    for (size_t i = path.size() - 3; i < path.size(); ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a signed char can hold.
        suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    }
    return suffix == "asl" || suffix == "dsl";
}

BoardSource BoardSourceFromFile(const std::string& path) {
    BoardSource source;
    source.name = path;
    try {
        FileIdentity identity;
        std::vector<uint8_t> bytes = ReadInputFile(path, BOARD_FILE_LIMIT, &identity);
        // The board file is the first entry, and the files it names are added as they are read.
        source.filesRead->push_back(identity);
        source.text.assign(bytes.begin(), bytes.end());
        size_t slash = path.rfind('/');
        // The folder is what stands before the last slash: "boards/a.json" gives "boards", and a
        // bare "a.json" gives the current folder. "/a.json" needs its own case, since the text
        // before its slash is empty.
        auto folder = std::make_shared<InputFolder>(slash == std::string::npos ? "."
                                                    : slash == 0               ? "/"
                                                                 : path.substr(0, slash));
        // The functions hold shared pointers, so they go on working after this function has
        // returned, and copies of the source add to the same list of files read.
        source.read = [folder, filesRead = source.filesRead](const std::string& relative,
                                                             const InputLimit& limit) {
            FileIdentity identity;
            std::vector<uint8_t> bytes = folder->Read(relative, limit, &identity);
            // Reached only when the read succeeded, so the list has no entry for a file that was
            // refused.
            filesRead->push_back(identity);
            return bytes;
        };
        source.names = [folder](const std::string& relative) { return folder->Names(relative); };
    } catch (const InputError& e) {
        throw BoardError(std::string("the board file ") + e.what());
    }
    return source;
}

Board ParseBoard(const BoardSource& source) {
    Json json = ParseBoardText(source);
    // The nodes below refer into json, which therefore has to live until the end of this function.
    // The Board takes copies and can outlive both the document and the source.
    Node root(source, json, "");
    // Checked apart from ExpectObject, whose message would name an empty key for the top of the
    // board.
    if (!json.is_object()) {
        throw BoardError(source.name + ": expected a JSON object at the top");
    }
    root.ExpectObject({"description", "variables", "pcd", "hob", "cpu", "chipset", "pci", "mmio",
                       "ec", "superio", "pci_io", "policy", "missing", "acpi", "storage"},
                      "an object");
    Board board;
    if (root.Has("description")) {
        board.description = root.Member("description").String();
    }
    if (root.Has("variables"))
        ParseVariables(root.Member("variables"), board);
    if (root.Has("pcd"))
        ParsePcd(root.Member("pcd"), board);
    if (root.Has("hob"))
        ParseHob(root.Member("hob"), board);
    if (root.Has("cpu"))
        ParseCpu(root.Member("cpu"), board);
    if (root.Has("chipset"))
        ParseChipset(root.Member("chipset"), board);
    if (root.Has("pci"))
        ParsePci(root.Member("pci"), board);
    if (root.Has("mmio"))
        ParseMmio(root.Member("mmio"), board);
    if (root.Has("ec")) {
        Node ec = root.Member("ec");
        ec.ExpectObject({"data", "stuck"}, "an object");
        if (ec.Has("data"))
            board.ecData = ec.Member("data").Byte();
        if (ec.Has("stuck"))
            board.ecStuck = ec.Member("stuck").Bool();
    }
    if (root.Has("superio")) {
        Node superio = root.Member("superio");
        superio.ExpectObject({"index", "data"}, "an object");
        if (superio.Has("index"))
            board.superIoIndex = superio.Member("index").Byte();
        if (superio.Has("data"))
            board.superIoData = superio.Member("data").Byte();
    }
    if (root.Has("pci_io")) {
        Node list = root.Member("pci_io");
        list.ExpectArray("a list of dwords or nulls");
        for (size_t i = 0; i < list.Value().size(); ++i) {
            Node entry = list.Element(i);
            // A null keeps its place in the list as an entry without a dword, so the entries after
            // it do not move up.
            board.pciIo.push_back(entry.Value().is_null()
                                      ? std::nullopt
                                      : std::optional<uint32_t>(entry.Number(0xFFFFFFFF)));
        }
    }
    if (root.Has("policy")) {
        Node policy = root.Member("policy");
        policy.ExpectObject({"byte1"}, "an object");
        // An empty "policy" object sets the byte to 0, while leaving "policy" out keeps it unset.
        // ApplyBoard passes the difference on to the firmware model.
        board.policyByte1 = policy.Has("byte1") ? policy.Member("byte1").Byte() : 0;
    }
    if (root.Has("missing")) {
        static const char* const PROTOCOLS[] = {"mp_services", "acpi_table", "acpi_sdt",
                                                "pcd",         "cpu_io2",    "fv"};
        Node list = root.Member("missing");
        list.ExpectArray("a list of protocol names");
        for (size_t i = 0; i < list.Value().size(); ++i) {
            Node entry = list.Element(i);
            std::string name = entry.String();
            // A misspelt name is refused here, since otherwise the board would run with the
            // protocol still present and nobody would notice.
            if (std::find(std::begin(PROTOCOLS), std::end(PROTOCOLS), name) ==
                std::end(PROTOCOLS)) {
                entry.Fail("one of \"mp_services\", \"acpi_table\", \"acpi_sdt\", \"pcd\", "
                           "\"cpu_io2\", \"fv\"");
            }
            board.missing.push_back(name);
        }
    }
    if (root.Has("acpi")) {
        Node acpi = root.Member("acpi");
        acpi.ExpectObject({"preinstalled", "acpidump", "single_instance", "later"}, "an object");
        if (acpi.Has("later")) {
            Node later = acpi.Member("later");
            later.ExpectObject({"tables", "withdraw_on_refusal"}, "an object");
            if (later.Has("tables")) {
                board.installedLater =
                    ParseTables(later.Member("tables"), board, TableList::Preinstalled);
            }
            // False unless the board asks for it, also when "later" gives tables alone.
            board.laterWithdrawnOnRefusal =
                later.Has("withdraw_on_refusal") && later.Member("withdraw_on_refusal").Bool();
        }
        // Both keys fill the same list, so accepting both would let the dump's tables mix with the
        // listed ones in an order the board does not show.
        if (acpi.Has("preinstalled") && acpi.Has("acpidump")) {
            acpi.Fail("one of \"preinstalled\" and \"acpidump\" (a dump can also be listed under "
                      "\"preinstalled\")");
        }
        if (acpi.Has("single_instance")) {
            Node list = acpi.Member("single_instance");
            list.ExpectArray("a list of table signatures");
            for (size_t i = 0; i < list.Value().size(); ++i) {
                Node entry = list.Element(i);
                std::string signature = entry.String();
                // Only the length is checked, so a signature that no table carries is accepted.
                if (signature.size() != 4) {
                    entry.Fail("a table signature of 4 characters (\"FACP\")");
                }
                board.acpiSingleInstance.push_back(signature);
            }
        }
        if (acpi.Has("preinstalled")) {
            board.preinstalled =
                ParseTables(acpi.Member("preinstalled"), board, TableList::Preinstalled);
        }
        if (acpi.Has("acpidump")) {
            Node dump = acpi.Member("acpidump");
            std::string path = dump.RelativePath();
            std::vector<uint8_t> text = dump.File(path, TABLE_FILE_LIMIT);
            // Under this key the file has to be a dump. In a table list a file that is not one
            // would be taken as a raw table instead.
            if (!LooksLikeAcpidump(text)) {
                dump.Fail("\"" + path +
                          "\" to be acpidump text (\"SIG @ 0x<address>\" and its "
                          "hex dump lines)");
            }
            AddDumpedTables(dump, path, text, board, board.preinstalled, TableList::Preinstalled);
        }
    }
    // Read after "acpi", so that the count in AddRawTable already includes the preinstalled
    // tables. In the same way "file2" is counted after "file1" has been stored.
    if (root.Has("storage")) {
        Node storage = root.Member("storage");
        storage.ExpectObject({"file1", "file2"}, "an object");
        // A key left out keeps nullopt, a file that does not exist, while an empty list makes a
        // file without tables.
        if (storage.Has("file1"))
            board.storageFile1 =
                ParseTables(storage.Member("file1"), board, TableList::StorageFile);
        if (storage.Has("file2"))
            board.storageFile2 =
                ParseTables(storage.Member("file2"), board, TableList::StorageFile);
    }
    return board;
}

} // namespace model
