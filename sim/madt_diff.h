// Two MADTs compared as the operating system reads them: the header's fields, then the interrupt
// controller structures paired by type and by the id that names each (ACPI 6.5, 5.2.12), whatever
// their places, with their fields by name and the order of the processors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One line per difference, each indented by four blanks; "" when the tables are equal.
std::string MadtChanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace sim
