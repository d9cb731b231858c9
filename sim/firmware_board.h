// A board's storage files and variables taken from the firmware image an engineer flashes:
// the storage files are the image's FFS files of the two storage-file GUIDs (their RAW sections
// in order), the variables those of the variable store of the image or of a variables image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/board.h"
#include "model/input_file.h"

namespace sim {

// Replaces the board's storage files with the image's (a file the image lacks does not exist)
// and its variables with the store's: of vars when given, else of the image. Each file read is
// added to inputs. Throws std::runtime_error naming the file, in one line.
void UseFirmwareImages(model::Board& board, const std::optional<std::string>& image,
                       const std::optional<std::string>& vars,
                       std::vector<model::FileIdentity>& inputs);

// The bytes of a variables image with the board's variables written into its store.
std::vector<uint8_t> VariablesImageOf(const model::Board& board, const std::string& vars,
                                      std::vector<model::FileIdentity>& inputs);

} // namespace sim
