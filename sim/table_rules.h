// One sentence per rule that decides a table, shared by run, explain and the HTML page, and the
// values the rule read, from the driver's record of the decision (driver/acpi/table_decision.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/acpi/table_decision.h"

namespace sim {

// The rule in one sentence; signature and id are the table's as stored.
std::string RuleSentence(const ::TableDecision& decision, const std::string& signature,
                         const std::string& id);
// The values the rule read, one a line ("PCD 290 is TRUE"); pcdProtocol: whether the run had
// the PCD protocol (without it a PCD boolean reads FALSE).
std::vector<std::string> DecisionValues(const ::TableDecision& decision, bool pcdProtocol);
// A version mask with the ACPI versions its bits stand for: "14 (ACPI 1.0B, 2.0 and 3.0)".
std::string MaskText(uint32_t version);

} // namespace sim
