// acpipub aml: the installed tables evaluated by ACPICA's acpiexec with the run's NVS area in the
// GNVS region, so that what the platform's AML would return can be read off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulation.h"

namespace sim {

// An AML name path as acpiexec takes it: an optional root or parent prefixes, then NameSegs of one
// to four characters (A-Z, 0-9, _; not a digit first) joined by dots. Only such paths go into
// acpiexec's command line, which separates its commands with ';'.
// Longer paths are refused (a namespace is rarely deeper than ten levels).
bool IsAmlNamePath(const std::string& path);
inline constexpr size_t AML_NAME_PATH_LIMIT = 200;

// An SSDT that writes the NVS bytes into GNVS when acpiexec loads it: its own SystemMemory region
// at the GNVS region's address and length (acpiexec backs every region at one address with one
// buffer), one field over all of it, and a Store of the bytes at load time. Bytes beyond the
// region are left out; a region longer than the bytes keeps zeros after them.
std::vector<uint8_t> NvsLoaderSsdt(uint64_t address, uint64_t length,
                                   const std::vector<uint8_t>& nvs);

// One evaluation as acpiexec reported it.
struct AmlResult {
    std::string path;
    bool ok = false;
    std::string status;                 // "AE_NOT_FOUND" when not ok
    std::vector<std::string> values;    // "[Integer] = 000000000000000F", one line each
    std::optional<uint64_t> integer;    // when the result is one integer
    std::optional<std::string> string_; // when the result is one string
};

// The results of acpiexec's batch output for "evaluate MARKER; evaluate PATH1; evaluate MARKER;
// evaluate PATH2; ...; evaluate MARKER", one for each path: what acpiexec printed last between
// two markers, in its own result format; anything else there (the AML's Debug output, which
// can print lines of that format too) is passed over. A path without a closing marker (acpiexec
// stopped) has no result.
std::vector<AmlResult> ParseEvaluations(const std::string& output, const std::string& marker,
                                        const std::vector<std::string>& paths);

// An EISA id integer as its text ("PNP0C0D"), ACPI 6.5, 6.1.5.
std::string EisaIdText(uint64_t value);

} // namespace sim
