// acpipub_generate_boards DIR COUNT: writes COUNT generated boards into DIR as generated-N.json
// (N from 0), board files the acpipub command reads like any other.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "generated_boards.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: acpipub_generate_boards DIR COUNT\n";
        return 2;
    }
    char* end = nullptr;
    unsigned long count = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') {
        std::cerr << "acpipub_generate_boards: COUNT must be a decimal number, not \"" << argv[2]
                  << "\"\n";
        return 2;
    }
    for (size_t n = 0; n < count; ++n) {
        std::string path = std::string(argv[1]) + "/generated-" + std::to_string(n) + ".json";
        std::ofstream out(path, std::ios::binary);
        out << generated_boards::NthBoardText(n) << "\n";
        if (!out) {
            std::cerr << "acpipub_generate_boards: cannot write " << path << "\n";
            return 2;
        }
    }
    return 0;
}
