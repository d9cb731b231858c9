// The driver's dependency expression, read from its FFS file, against the protocols its entry
// point cannot do its job without, and the marker volumes that show OVMF's dispatcher honours
// each protocol of it.
#pragma once

#include <string>

#include "driver/core/efi_types.h"

// PI 1.8 vol. 2, 12.9 and 12.10: the variable and variable-write architectural protocols.
inline constexpr EFI_GUID EFI_VARIABLE_ARCH_PROTOCOL_GUID = {
    0x1e5668e2, 0x8481, 0x11d4, {0xbc, 0xf1, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
inline constexpr EFI_GUID EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID = {
    0x6441f818, 0x6362, 0x4e44, {0xb5, 0x70, 0x7d, 0xba, 0x31, 0xdd, 0x24, 0x53}};

namespace fwtest {

// Reads the DXE dependency expression of the FFS file FFS (a conjunction of protocols), prints
// "ok:"/"FAIL:" lines: it is such a conjunction, and it names every protocol of the entry
// point's needs (each missing one named). Writes, into OUT, for the Nth protocol (from 0):
// markerN.fv, a volume with one DRIVER file of MARKER's image and the same expression bytes
// under a file name of its own; markerN.guid, the protocol's 16 bytes; and markers.txt, lines
// "N NAME". Returns 0 when every check passed, 1 when one failed.
int WriteDepexMarkers(const std::string& ffs, const std::string& marker, const std::string& out);

} // namespace fwtest
