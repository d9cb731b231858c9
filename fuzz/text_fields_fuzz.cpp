// The text operations over any CHAR16 text: the GUID and hexadecimal parsers on a 0-terminated
// copy, the ASCII conversion with any DestMax into a destination of exactly that size (and a
// source that need not end in 0 within DestMax characters), and the NVS GUID fields and named
// blocks from records whose text fields are full to the last character.
//
// Input: u16 DestMax, u8 flags (bit 0: the source has no terminating 0), then the text.
#include "driver/config/config_records.h"
#include "driver/core/bytes.h"
#include "driver/nvs/global_nvs_area.h"
#include "fuzz/fuzz_support.h"

using fuzzing::FuzzInput;

namespace {

std::vector<CHAR16> Characters(const std::vector<uint8_t>& bytes) {
    std::vector<CHAR16> text(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<CHAR16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return text;
}

void CheckConversion(const std::vector<CHAR16>& source, size_t destMax) {
    std::vector<uint8_t> destination(destMax == 0 ? 1 : destMax, 0x5A);
    std::vector<uint8_t> before = destination;
    EFI_STATUS status = ConvertChar16ToAscii(source.data(), destination.data(), destMax);
    if (status != EFI_SUCCESS) {
        if (destination != before) {
            fuzzing::Finding("a failed conversion wrote its destination");
        }
        return;
    }
    size_t n = 0;
    while (source[n] != 0) {
        if (destination[n] != static_cast<uint8_t>(source[n])) {
            fuzzing::Finding("a converted character is not the low byte of its source");
        }
        ++n;
    }
    if (n >= destMax || destination[n] != 0) {
        fuzzing::Finding("a conversion reported success without its terminating 0 in place");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    size_t destMax = input.U16();
    bool unterminated = (input.U8() & 1) != 0;
    std::vector<uint8_t> bytes = input.Rest();
    std::vector<CHAR16> text = Characters(bytes);

    std::vector<CHAR16> terminated = text;
    terminated.push_back(0);
    UINT64 low = 0;
    UINT64 high = 0;
    ParseGuidText(terminated.data(), &low, &high);
    ParseHexText(terminated.data());

    if (unterminated && !text.empty()) {
        // Only the first DestMax characters may be read: a source of exactly that many.
        size_t limit = destMax < text.size() ? destMax : text.size();
        CheckConversion(std::vector<CHAR16>(text.begin(), text.begin() + limit), limit);
    } else {
        CheckConversion(terminated, destMax);
    }

    // The three GUID texts and the named-block names filled to their last byte, without a 0.
    fuzzing::FuzzRig rig;
    rig.Attach();
    std::vector<uint8_t> chipsetConfig(CHIPSET_CONFIG_SIZE, 0);
    std::vector<uint8_t> systemConfig(SYSTEM_CONFIG_SIZE, 0);
    for (size_t i = 0; i < chipsetConfig.size() && !bytes.empty(); ++i) {
        chipsetConfig[i] = bytes[i % bytes.size()];
    }
    for (size_t i = 0; i < systemConfig.size() && !bytes.empty(); ++i) {
        systemConfig[i] = bytes[(i * 7) % bytes.size()];
    }
    for (size_t j = 0; j < 3; ++j) {
        chipsetConfig[0x58B + j] = 1;
    }
    std::vector<uint8_t> nvs(GLOBAL_NVS_AREA_SIZE, 0);
    FillNvsGuidFields(nvs.data(), chipsetConfig.data());
    FillNvsDeviceBlocks(nvs.data(), systemConfig.data());
    return 0;
}
