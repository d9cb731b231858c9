// One self-contained HTML page of a run, made for review: the board's description, the summary
// and warnings, the installed and skipped tables, every table's deciding rule and hidden names,
// the variables written with their values, the MMIO writes, and the NVS area as a grid with
// column headers whose fields are cell groups coloured by the writer that gave the value and
// named by the board's AML, each field's explanation printed below it. No script, no font and
// nothing fetched from elsewhere.
#pragma once

#include <string>

#include "sim/diff.h"
#include "sim/explain.h"

namespace sim {

std::string HtmlReport(const ExplainedRun& run, const std::string& boardName);
// One side of a diff page: its outputs, and the board run behind them when there is one (null
// for an output folder or a machine's tables).
struct PageRun {
    const RunOutputs* outputs = nullptr;
    const ExplainedRun* explained = nullptr;
};
// The same page for two runs side by side, under the text of their diff; the bytes of the NVS
// areas that differ are marked.
std::string HtmlDiffReport(const PageRun& a, const PageRun& b, const std::string& diffText);

// Writes the page as every output file is written (sim/output_targets.h). Throws OutputError.
void WriteHtmlReport(const ExplainedRun& run, const std::string& boardName,
                     const std::string& path);

} // namespace sim
