// The companion's "fw:" lines of one boot's serial log, read back into records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

struct LoggedTable {
    std::string source; // "sdt", "xsdt-entry", "facs", "dsdt", ...
    std::string signature;
    uint64_t address = 0;
    uint32_t length = 0;
    std::string checksum; // "ok", "bad", "none" or "broken"
    Bytes bytes;
};

struct LoggedVariable {
    uint64_t status = ~0ull;
    uint32_t attributes = 0;
    Bytes data;
};

struct LoggedNvs {
    uint64_t address = 0;
    uint32_t memoryType = 0;
    Bytes bytes;
};

struct LoggedProcessor {
    uint64_t apicId = 0;
    uint32_t statusFlag = 0;
    uint32_t package = 0, core = 0, thread = 0;
};

// What one step of the companion printed, by step name ("tables", "entry", "final", ...).
struct LoggedStep {
    std::optional<uint64_t> status; // from its "end" line; nullopt: the step never ended
    std::vector<LoggedTable> tables;
    std::optional<LoggedNvs> nvs;
    std::optional<LoggedVariable> variable;
};

struct BootLog {
    std::map<std::string, LoggedStep> steps;
    std::optional<uint64_t> boardXhciId;
    std::optional<uint32_t> cpuidEax;
    std::optional<uint64_t> msrCe;
    // Get8, Get16, Get32, Get64 and GetBool of each token.
    std::map<uint64_t, std::array<uint64_t, 5>> pcd;
    std::vector<LoggedProcessor> processors;
    std::vector<std::optional<uint32_t>> pciIo;    // nullopt: the read failed
    std::map<std::string, Bytes> pciFunctions;     // "0:1f.0" -> configuration bytes
    std::optional<std::array<uint8_t, 2>> superIo; // index, data
    std::map<std::string, uint64_t> secondInstall; // signature -> InstallAcpiTable status
    std::vector<std::string> errors;               // lines that could not be read
};

// Reads the log; lines without the "fw:" tag are the firmware's and the shell's own.
BootLog ReadBootLog(const std::string& text);

} // namespace fwtest
