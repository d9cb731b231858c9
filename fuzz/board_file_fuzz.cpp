// A board file's text through the board parser: whatever the text, the parser either returns a
// board or refuses it with one BoardError of one line; no other exception (the JSON library's own
// included) gets out, and nothing crashes. Every file the board names reads as a small table.
//
// Input: the board text.
#include "fuzz/fuzz_support.h"
#include "model/board.h"

namespace {

model::BoardSource Source(const uint8_t* data, size_t size) {
    model::BoardSource source;
    source.name = "board.json";
    source.text.assign(reinterpret_cast<const char*>(data), size);
    source.read = [](const std::string& path, const model::InputLimit&) -> std::vector<uint8_t> {
        if (path.size() % 2 == 0) {
            throw model::InputError("\"" + path + "\" does not exist");
        }
        std::vector<uint8_t> table(36, 0);
        table[0] = 'S', table[1] = 'S', table[2] = 'D', table[3] = 'T', table[4] = 36;
        return table;
    };
    source.names = [](const std::string&) { return std::vector<std::string>{}; };
    return source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        model::ParseBoard(Source(data, size));
    } catch (const model::BoardError& e) {
        std::string message = e.what();
        if (message.find('\n') != std::string::npos || message.rfind("board.json: ", 0) != 0) {
            fuzzing::Finding("a refusal that is not one line naming the board: " + message);
        }
    } catch (const std::exception& e) {
        fuzzing::Finding(std::string("an exception other than the board's own: ") + e.what());
    }
    return 0;
}
