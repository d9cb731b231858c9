// The table sources a board file names (.asl, .dsl), compiled with iasl when the board is read,
// so that a board folder needs no build step.
#pragma once

#include <filesystem>

#include "model/board.h"

namespace sim {

// Gives source (a board file read from boardFolder) its compile function. Each source is read
// through source.read (at most TABLE_SOURCE_LIMIT), compiled by iasl in a temporary folder of its
// own that is removed when the compile ends, whatever way it ends, with #include searched in the
// source's own folder, and the table read from there within the caller's limit. A source named
// twice is compiled once. Failures are one-line InputErrors: the source, iasl's first errors and
// what to do.
void CompileTableSourcesWithIasl(model::BoardSource& source,
                                 const std::filesystem::path& boardFolder);

} // namespace sim
