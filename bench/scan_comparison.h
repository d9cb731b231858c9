// The rename scan measured against its yardsticks, per size class and filter form (see
// RunScanComparison in scan_comparison.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// Prints the per-class table and, last, the line "scan-line R S B" for scripts/bench. Folders:
// (label, path) pairs of real tables. Returns the process's exit status.
int RunScanComparison(unsigned rounds,
                      const std::vector<std::pair<std::string, std::string>>& folders);

} // namespace bench
