// The agreement check: from what the firmware answered in one boot (the companion's lines in the
// serial log), a board file that describes this firmware, a run of `acpipub run` on it, and a
// byte-for-byte comparison of what the driver left in the firmware with what the run predicts.
#pragma once

#include <string>
#include <vector>

struct AgreementInputs {
    std::string log;     // the serial log of the boot
    std::string board;   // the test board the boot was given (variables and storage files)
    std::string acpipub; // the acpipub command
    std::string work;    // the folder for the written board and the run's outputs
};

// Prints one line per check, "ok: WHAT" or "FAIL: WHAT: why", and returns 0 when every check
// passed, 1 when one failed, 2 when the inputs cannot be used.
int RunAgreementCheck(const AgreementInputs& inputs);

// What Linux read in each boot folder (its serial.log, with the agreement check's agree/ beside
// it): its report is whole, its kernel log names no fault of the tables, every table it read is
// the firmware's and acpipub run's, its DSDT's GNVS region names the NVS area, the lid's NVS byte
// it read is nvs.bin's, and the names the run hid are absent from its namespace. Given two
// folders, the first with the lid's "Setup" byte set and the second without, also: the lid is
// present in the first only, and the DSDT's bytes are the same in both. Prints and returns as
// RunAgreementCheck does.
int RunLinuxChecks(const std::vector<std::string>& boots);

// The natural-place boot (the driver inside OVMF's own image, Linux by OVMF's direct kernel
// boot) held to `acpipub run --firmware` on the same image and variables: the DXE core
// dispatched the driver (its variable is in the variables image the boot left), Linux reports
// no ACPI error, reads the run's tables apart from the bytes each side chooses, and finds the
// lid present exactly when the run's NVS byte behind it is set. folder holds the boot's
// serial.log and vars.fd; run is the run's --out folder.
int RunNaturalPlaceChecks(const std::string& folder, const std::string& run);
