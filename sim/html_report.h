// One self-contained HTML page of a run: the summary, the installed and skipped tables, and the
// NVS area as a grid of its bytes coloured by the writer that gave each its value, with the value
// and the byte's map entry on hover. No script, no font and nothing fetched from elsewhere.
#pragma once

#include <string>

#include "sim/explain.h"

namespace sim {

std::string HtmlReport(const ExplainedRun& run, const std::string& boardName);

// Writes the page as every output file is written (sim/output_targets.h). Throws OutputError.
void WriteHtmlReport(const ExplainedRun& run, const std::string& boardName,
                     const std::string& path);

} // namespace sim
