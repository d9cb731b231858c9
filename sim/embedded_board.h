// The default board, compiled at build time and embedded into the command (boards/embed.cmake).
#pragma once

#include <cstddef>

#include "model/board.h"

namespace sim {

struct EmbeddedFile {
    const char* path; // as the board file names it
    const unsigned char* bytes;
    size_t size;
};

extern const EmbeddedFile DEFAULT_BOARD_FILES[]; // board.json first
extern const size_t DEFAULT_BOARD_FILE_COUNT;

// The embedded default board as a board source: its files are read from the embedded copies.
model::BoardSource DefaultBoardSource();

} // namespace sim
