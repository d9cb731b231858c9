#include "sim/firmware_image/image_insert.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/core/bytes.h"
#include "model/efi_names.h"
#include "model/trace.h"
#include "sim/firmware_image/ffs_writer.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/image_reader.h"
#include "sim/firmware_image/lzma_stream.h"

namespace fwimage {
namespace {

size_t Align8(size_t value) {
    return (value + 7) & ~size_t{7};
}

EFI_GUID GuidAt(const uint8_t* bytes) {
    EFI_GUID guid;
    std::memcpy(&guid, bytes, sizeof(guid));
    return guid;
}

[[noreturn]] void Fail(const Place& place, size_t offset, const std::string& what) {
    throw ImageError(place.At(offset) + ": " + what);
}

void PutSize24(uint8_t* at, size_t size) {
    at[0] = static_cast<uint8_t>(size);
    at[1] = static_cast<uint8_t>(size >> 8);
    at[2] = static_cast<uint8_t>(size >> 16);
}

struct NewFile {
    std::span<const uint8_t> bytes;
    FileHeader header;
};

class Inserter {
public:
    explicit Inserter(std::vector<NewFile> files) : files_(std::move(files)) {}

    // The volume rewritten with the files added where it holds the DXE drivers, or nullopt when
    // they are not in it. The volume keeps its length.
    std::optional<Bytes> InVolume(std::span<const uint8_t> bytes, const Place& place, int depth);

    std::vector<std::string> report;

private:
    // The bytes[begin, end) of a section list rewritten, or nullopt.
    std::optional<Bytes> InSections(std::span<const uint8_t> bytes, size_t begin, size_t end,
                                    const Place& place, int depth);
    Bytes Reencapsulate(std::span<const uint8_t> bytes, const SectionHeader& s, const Bytes& data,
                        const Place& place);
    Bytes Append(std::span<const uint8_t> volume, const VolumeHeader& header, const FileWalk& walk,
                 const Place& place);

    std::vector<NewFile> files_;
};

bool HoldsDxeDrivers(const FileWalk& walk) {
    return std::any_of(walk.files.begin(), walk.files.end(), [](const FileHeader& f) {
        return !f.deleted &&
               (f.type == EFI_FV_FILETYPE_DRIVER || f.type == EFI_FV_FILETYPE_DXE_CORE);
    });
}

std::string VolumeName(const VolumeHeader& header) {
    return header.name ? model::GuidText(*header.name) : model::GuidText(header.fileSystem);
}

std::optional<Bytes> Inserter::InVolume(std::span<const uint8_t> bytes, const Place& place,
                                        int depth) {
    if (depth > NESTING_LIMIT) {
        Fail(place, 0, "volumes nested more than " + std::to_string(NESTING_LIMIT) + " deep");
    }
    VolumeHeader header = ReadVolumeHeader(bytes, place);
    std::span<const uint8_t> v = bytes.first(header.length);
    if (!model::EqualGuids(header.fileSystem, EFI_FIRMWARE_FILE_SYSTEM2_GUID) &&
        !model::EqualGuids(header.fileSystem, EFI_FIRMWARE_FILE_SYSTEM3_GUID)) {
        return std::nullopt;
    }
    FileWalk walk = WalkFiles(v, header, place);
    if (HoldsDxeDrivers(walk)) {
        return Append(v, header, walk, place);
    }
    for (size_t i = 0; i < walk.files.size(); ++i) {
        const FileHeader& f = walk.files[i];
        if (f.deleted || f.type == EFI_FV_FILETYPE_FFS_PAD || f.type == EFI_FV_FILETYPE_RAW) {
            continue;
        }
        std::optional<Bytes> sections =
            InSections(v, f.offset + f.headerSize, f.offset + f.size, place, depth);
        if (!sections) {
            continue;
        }
        Bytes file(v.begin() + f.offset, v.begin() + f.offset + f.headerSize);
        file.insert(file.end(), sections->begin(), sections->end());
        if (file.size() > SIZE24_MAX && f.headerSize == FFS_HEADER_SIZE) {
            Fail(place, f.offset,
                 "the file would grow to " + model::Hex(file.size()) +
                     " bytes, past its 24-bit size field");
        }
        SealFile(file, header.erased);
        if (file.size() != f.size && i + 1 < walk.files.size()) {
            Fail(place, f.offset,
                 "the file's size changes from " + model::Hex(f.size) + " to " +
                     model::Hex(file.size()) + " bytes, and the files after it would move");
        }
        if (f.offset + file.size() > header.length) {
            Fail(place, f.offset,
                 "the file grows from " + model::Hex(f.size) + " to " + model::Hex(file.size()) +
                     " bytes, past the end of its volume (" +
                     model::Hex(header.length - f.offset - f.size) +
                     " bytes free): the result does not fit the flash layout");
        }
        Bytes out(v.begin(), v.end());
        std::copy(file.begin(), file.end(), out.begin() + f.offset);
        std::fill(out.begin() + f.offset + file.size(),
                  out.begin() + std::max(f.offset + file.size(), walk.freeBegin), header.erased);
        report.push_back("file " + model::GuidText(f.name) + " at " + place.At(f.offset) + ": " +
                         model::Hex(f.size) + " -> " + model::Hex(file.size()) + " bytes; " +
                         model::Hex(header.length - Align8(f.offset + file.size())) +
                         " bytes free in volume " + VolumeName(header));
        return out;
    }
    return std::nullopt;
}

std::optional<Bytes> Inserter::InSections(std::span<const uint8_t> bytes, size_t begin, size_t end,
                                          const Place& place, int depth) {
    std::vector<SectionHeader> sections = WalkSections(bytes, begin, end, place);
    for (size_t i = 0; i < sections.size(); ++i) {
        const SectionHeader& s = sections[i];
        size_t bodyAt = s.offset + s.headerSize;
        std::optional<Bytes> rebuilt;
        if (s.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
            std::optional<Bytes> volume = InVolume(bytes.subspan(bodyAt, s.size - s.headerSize),
                                                   place.Shifted(bodyAt), depth + 1);
            if (volume) {
                rebuilt = Bytes(bytes.begin() + s.offset, bytes.begin() + bodyAt);
                rebuilt->insert(rebuilt->end(), volume->begin(), volume->end());
            }
        } else if (s.type == EFI_SECTION_COMPRESSION || s.type == EFI_SECTION_GUID_DEFINED) {
            Opened opened = OpenEncapsulation(bytes, s, place);
            if (!opened.refusal.empty()) {
                continue;
            }
            std::optional<Bytes> data = InSections(opened.data, 0, opened.data.size(),
                                                   place.InsideSection(s.offset), depth + 1);
            if (data) {
                // The decoded data keeps its length: the volumes in it keep theirs.
                rebuilt = Reencapsulate(bytes, s, *data, place);
            }
        }
        if (!rebuilt) {
            continue;
        }
        if (rebuilt->size() != s.size && i + 1 < sections.size()) {
            Fail(place, s.offset,
                 "the section's size changes from " + model::Hex(s.size) + " to " +
                     model::Hex(rebuilt->size()) + " bytes, and the sections after it would move");
        }
        Bytes out(bytes.begin() + begin, bytes.begin() + s.offset);
        out.insert(out.end(), rebuilt->begin(), rebuilt->end());
        if (rebuilt->size() == s.size) {
            out.insert(out.end(), bytes.begin() + s.offset + s.size, bytes.begin() + end);
        }
        return out;
    }
    return std::nullopt;
}

Bytes Inserter::Reencapsulate(std::span<const uint8_t> bytes, const SectionHeader& s,
                              const Bytes& data, const Place& place) {
    const uint8_t* section = bytes.data() + s.offset;
    // The header after the common one: the type's own fields (and, in a GUID-defined section, any
    // bytes up to its data), kept as they are but for the lengths.
    size_t fieldsEnd = s.type == EFI_SECTION_COMPRESSION
                           ? s.headerSize + COMPRESSION_FIELDS
                           : Read16(section, s.headerSize + GUIDED_DATA_OFFSET);
    Bytes fields(section + s.headerSize, section + fieldsEnd);
    Bytes payload;
    std::string how;
    if (s.type == EFI_SECTION_COMPRESSION) {
        Write32(fields.data(), COMPRESSION_UNCOMPRESSED_LENGTH, static_cast<uint32_t>(data.size()));
        payload = data;
        how = "uncompressed";
    } else {
        EFI_GUID definition = GuidAt(fields.data() + GUIDED_DEFINITION);
        if (model::EqualGuids(definition, LZMA_CUSTOM_DECOMPRESS_GUID)) {
            try {
                payload = LzmaEncode(data);
            } catch (const LzmaError& e) {
                Fail(place, s.offset, e.what());
            }
            how = "LZMA";
        } else if (model::EqualGuids(definition, CRC32_GUIDED_SECTION_GUID) &&
                   fields.size() >= GUIDED_FIELDS + 4) {
            payload = data;
            Write32(fields.data(), GUIDED_FIELDS,
                    static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
            how = "CRC-32";
        } else {
            Fail(place, s.offset,
                 "the GUID-defined section " + model::GuidText(definition) +
                     " cannot be written again");
        }
    }
    size_t total = SECTION_HEADER_SIZE + fields.size() + payload.size();
    size_t headerSize = total >= SIZE24_MAX ? SECTION_HEADER2_SIZE : SECTION_HEADER_SIZE;
    total += headerSize - SECTION_HEADER_SIZE;
    if (s.type == EFI_SECTION_GUID_DEFINED) {
        Write16(fields.data(), GUIDED_DATA_OFFSET,
                static_cast<uint16_t>(headerSize + fields.size()));
    }
    Bytes out(headerSize, 0);
    out[SECTION_TYPE] = s.type;
    if (headerSize == SECTION_HEADER2_SIZE) {
        PutSize24(out.data(), SIZE24_MAX);
        Write32(out.data(), SECTION_EXTENDED_SIZE, static_cast<uint32_t>(total));
    } else {
        PutSize24(out.data(), total);
    }
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), payload.begin(), payload.end());
    report.push_back(SectionTypeName(s.type) + " section at " + place.At(s.offset) + " (" + how +
                     "): " + model::Hex(s.size) + " -> " + model::Hex(out.size()) + " bytes, " +
                     model::Hex(data.size()) + " bytes decoded");
    return out;
}

Bytes Inserter::Append(std::span<const uint8_t> volume, const VolumeHeader& header,
                       const FileWalk& walk, const Place& place) {
    Bytes out(volume.begin(), volume.end());
    std::vector<EFI_GUID> names;
    for (const FileHeader& f : walk.files) {
        if (!f.deleted) {
            names.push_back(f.name);
        }
    }
    size_t offset = walk.freeBegin;
    size_t added = 0;
    for (const NewFile& file : files_) {
        const FileHeader& f = file.header;
        for (const EFI_GUID& name : names) {
            if (model::EqualGuids(name, f.name)) {
                Fail(place, 0,
                     "the volume of DXE drivers " + VolumeName(header) + " holds a file named " +
                         model::GuidText(f.name) + " already");
            }
        }
        names.push_back(f.name);
        if (f.attributes & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2)) {
            Fail(place, offset,
                 "the file " + model::GuidText(f.name) +
                     " asks for its data aligned past 8 bytes, which insert does "
                     "not do");
        }
        size_t end = offset + file.bytes.size();
        if (end > header.length) {
            Fail(place, 0,
                 "the files to insert need " + model::Hex(Align8(end) - walk.freeBegin) +
                     " bytes; the volume of " + "DXE drivers " + VolumeName(header) + " has " +
                     model::Hex(header.length - walk.freeBegin) + " free");
        }
        if (!std::all_of(out.begin() + offset, out.begin() + end,
                         [&](uint8_t b) { return b == header.erased; })) {
            Fail(place, offset, "the volume's free space is not erased");
        }
        std::copy(file.bytes.begin(), file.bytes.end(), out.begin() + offset);
        // The file was sealed for a volume of erase polarity 1; the state is outside the checksum.
        out[offset + FFS_STATE] =
            header.erased ? static_cast<uint8_t>(~EFI_FILE_COMPLETE) : EFI_FILE_COMPLETE;
        added += file.bytes.size();
        offset = Align8(end);
    }
    report.push_back("volume " + VolumeName(header) + " at " + place.At(0) + ": " +
                     std::to_string(files_.size()) + " files added (" + model::Hex(added) +
                     " bytes) after its " + std::to_string(walk.files.size()) + " files; " +
                     model::Hex(header.length > offset ? header.length - offset : 0) +
                     " bytes free of " + model::Hex(header.length));
    return out;
}

} // namespace

Insertion InsertFiles(std::span<const uint8_t> image, const std::vector<FfsInput>& files) {
    std::vector<NewFile> newFiles;
    for (const FfsInput& file : files) {
        Place place{" of " + file.name, 0};
        FileHeader header = ReadFileHeader(file.bytes, 0, file.bytes.size(), 0xFF, place);
        if (header.size != file.bytes.size()) {
            Fail(place, header.size,
                 "the FFS file is " + model::Hex(header.size) + " bytes long, and bytes follow it");
        }
        newFiles.push_back({file.bytes, header});
    }
    Inserter inserter(std::move(newFiles));
    Insertion result{Bytes(image.begin(), image.end()), {}};
    for (size_t at = 0; at + FV_MIN_HEADER <= image.size();) {
        if (Read32(image.data(), at + FV_SIGNATURE) != EFI_FVH_SIGNATURE) {
            at += 8;
            continue;
        }
        Place place = Place{}.Shifted(at);
        VolumeHeader header = ReadVolumeHeader(image.subspan(at), place);
        if (std::optional<Bytes> volume = inserter.InVolume(image.subspan(at), place, 0)) {
            std::copy(volume->begin(), volume->end(), result.image.begin() + at);
            result.report = std::move(inserter.report);
            return result;
        }
        at += Align8(header.length);
    }
    throw ImageError("no firmware volume of the image holds DXE drivers (files of type DRIVER or "
                     "DXE_CORE), in its volumes or in the sections it can open");
}

} // namespace fwimage
