// acpipub: runs the driver's whole life on a described board, against host models of the
// firmware and the hardware, and shows what the operating system would be handed.
#include "sim/command_line.h"

int main(int argc, char** argv) {
    return sim::RunCommandLine(argc, argv);
}
