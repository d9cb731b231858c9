#include "sim/embedded_board.h"

namespace sim {

model::BoardSource DefaultBoardSource() {
    model::BoardSource source;
    source.name = "default board";
    const EmbeddedFile& json = DEFAULT_BOARD_FILES[0];
    source.text.assign(reinterpret_cast<const char*>(json.bytes), json.size);
    source.read = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        for (size_t i = 0; i < DEFAULT_BOARD_FILE_COUNT; ++i) {
            const EmbeddedFile& file = DEFAULT_BOARD_FILES[i];
            if (path == file.path) {
                return std::vector<uint8_t>(file.bytes, file.bytes + file.size);
            }
        }
        return std::nullopt;
    };
    return source;
}

} // namespace sim
