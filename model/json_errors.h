// A JSON text that does not parse, located as a person looks for the fault: by line and column.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace model {

// "line 3, column 14: syntax error while parsing object key - unexpected '}'; expected string
// literal": the place of the byte the parser stopped at, and the parser's reason without its
// library prefix.
inline std::string JsonSyntaxError(const std::string& text, const nlohmann::json::parse_error& e) {
    size_t end = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string reason = e.what();
    size_t at = reason.find("column ");
    at = at == std::string::npos ? std::string::npos : reason.find(": ", at);
    reason = at == std::string::npos ? reason : reason.substr(at + 2);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

} // namespace model
