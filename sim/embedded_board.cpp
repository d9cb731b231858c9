/*
 * Serves the board that the build embedded as byte arrays through the callbacks of a BoardSource,
 * so nothing is read from disk. The JSON text is copied at once, while the other files are looked
 * up by exact path when a callback asks. An unknown file or folder raises model::InputError.
 */
#include "sim/embedded_board.h"

#include <set>

namespace sim {

model::BoardSource DefaultBoardSource() {
    model::BoardSource source;
    source.name = "default board";
    // Entry 0 has to be the board's JSON; the folder listing below starts at entry 1 and so leaves
    // it out.
    const EmbeddedFile& json = DEFAULT_BOARD_FILES[0];
    source.text.assign(reinterpret_cast<const char*>(json.bytes), json.size);
    // A table source's name gives the table the build compiled from it.
    source.read = [](const std::string& path, const model::InputLimit&) {
        for (size_t i = 0; i < DEFAULT_BOARD_FILE_COUNT; ++i) {
            const EmbeddedFile& file = DEFAULT_BOARD_FILES[i];
            if (path == file.path) {
                return std::vector<uint8_t>(file.bytes, file.bytes + file.size);
            }
        }
        throw model::InputError("\"" + path + "\" is not a file of the default board");
    };
    source.compile = source.read;
    // The names below a folder of the default board, as a folder listing gives them.
    source.names = [](const std::string& folder) {
        std::string prefix = folder.empty() || folder == "." ? "" : folder + "/";
        std::set<std::string> names;
        for (size_t i = 1; i < DEFAULT_BOARD_FILE_COUNT; ++i) {
            std::string path = DEFAULT_BOARD_FILES[i].path;
            if (path.compare(0, prefix.size(), prefix) == 0) {
                std::string rest = path.substr(prefix.size());
                // For the folder "tables", "tables/a.asl" gives "a.asl" and "tables/x/b.asl" gives
                // "x"; the set drops repeats and sorts.
                names.insert(rest.substr(0, rest.find('/')));
            }
        }
        if (names.empty()) {
            throw model::InputError("\"" + folder + "\" is not a folder of the default board");
        }
        return std::vector<std::string>(names.begin(), names.end());
    };
    return source;
}

} // namespace sim
