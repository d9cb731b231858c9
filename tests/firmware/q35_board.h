// The firmware test's board made from QEMU's own q35 tables, which follow the qemu version and
// the processor count and so are taken by a baseline boot at test time.
#pragma once

#include <string>

namespace fwtest {

// Every table the companion's "tables" step printed in the baseline boot's serial log LOG, as an
// acpixtract folder OUT: the signature in lower case, numbered from 1 when it occurs more than
// once (dsdt.dat, facp.dat, ssdt1.dat, ssdt2.dat).
void WriteFirmwareTables(const std::string& log, const std::string& out);

// A board folder OUT from the test board TEMPLATE (its board.json and the tables beside it), the
// q35 tables in TABLES (as WriteFirmwareTables writes them) and ADDITIONS, a compiled AML block
// whose body is appended to the body of QEMU's DSDT. OUT gets:
//   q35_facp.dat, q35_facs.dat, q35_apic.dat, q35_hpet.dat  QEMU's, for the storage files
//   q35_dsdt.dat                                             QEMU's DSDT with the additions
//   board.json, and board-<variant>.json for each variant below
//   the template's other tables
// A variant is the board with one "Setup" byte set otherwise ("lid-off": byte 0x13 = 0).
void WriteQ35Board(const std::string& tables, const std::string& templateBoard,
                   const std::string& additions, const std::string& out);

} // namespace fwtest
