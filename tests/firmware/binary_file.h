// Whole files of bytes for the firmware test's host tools; a file that cannot be read or written
// whole is a std::runtime_error naming it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fwtest {

inline std::vector<uint8_t> ReadBinary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path.string() + ": cannot be read");
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBinary(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

} // namespace fwtest
