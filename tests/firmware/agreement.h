// The agreement check: from what the firmware answered in one boot (the companion's lines in the
// serial log), a board file that describes this firmware, a run of `acpipub run` on it, and a
// byte-for-byte comparison of what the driver left in the firmware with what the run predicts.
#pragma once

#include <string>

struct AgreementInputs {
    std::string log;     // the serial log of the boot
    std::string board;   // the test board the boot was given (variables and storage files)
    std::string acpipub; // the acpipub command
    std::string work;    // the folder for the written board and the run's outputs
};

// Prints one line per check, "ok: WHAT" or "FAIL: WHAT: why", and returns 0 when every check
// passed, 1 when one failed, 2 when the inputs cannot be used.
int RunAgreementCheck(const AgreementInputs& inputs);
