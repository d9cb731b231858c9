/*
 * HPET of the LP reference board; acpipub sets the base address from the chipset's HPET address selection.
 */

Signature                                : "HPET"
Table Length                             : 00000038
Revision                                 : 01
Checksum                                 : 00
Oem ID                                   : "ACPUB "
Oem Table ID                             : "LPRVP   "
Oem Revision                             : 00000001
Asl Compiler ID                          : "ACPB"
Asl Compiler Revision                    : 20240101

Hardware Block ID                        : 01A20001

Timer Block Register                     : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 40
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 00000000FED00000

Sequence Number                          : 00
Minimum Clock Ticks                      : 0080
Flags (decoded below)                    : 00
4K Page Protect                          : 0
64K Page Protect                         : 0
