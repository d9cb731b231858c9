/*
 * FADT (revision 5) of the LP reference board. At End-of-DXE acpipub sets the profile, the flags,
 * the boot flags and the revision-5 access sizes and sleep registers; the firmware links the FACS
 * and the DSDT when it installs the table.
 */

Signature                                : "FACP"
Table Length                             : 0000010C
Revision                                 : 05
Checksum                                 : 00
Oem ID                                   : "ACPUB "
Oem Table ID                             : "LPRVP   "
Oem Revision                             : 00000001
Asl Compiler ID                          : "ACPB"
Asl Compiler Revision                    : 20240101

FACS Address                             : 00000000
DSDT Address                             : 00000000
Model                                    : 00
PM Profile                               : 02
SCI Interrupt                            : 0009
SMI Command Port                         : 000000B2
ACPI Enable Value                        : A0
ACPI Disable Value                       : A1
S4BIOS Command                           : 00
P-State Control                          : 00
PM1A Event Block Address                 : 00001800
PM1B Event Block Address                 : 00000000
PM1A Control Block Address               : 00001804
PM1B Control Block Address               : 00000000
PM2 Control Block Address                : 00001850
PM Timer Block Address                   : 00001808
GPE0 Block Address                       : 00001880
GPE1 Block Address                       : 00000000
PM1 Event Block Length                   : 04
PM1 Control Block Length                 : 02
PM2 Control Block Length                 : 01
PM Timer Block Length                    : 04
GPE0 Block Length                        : 20
GPE1 Block Length                        : 00
GPE1 Base Offset                         : 00
_CST Support                             : 00
C2 Latency                               : 0065
C3 Latency                               : 03E9
CPU Cache Size                           : 0000
Cache Flush Stride                       : 0000
Duty Cycle Offset                        : 01
Duty Cycle Width                         : 03
RTC Day Alarm Index                      : 0D
RTC Month Alarm Index                    : 00
RTC Century Index                        : 32
Boot Flags (decoded below)               : 0003
Legacy Devices Supported (V2)            : 1
8042 Present on ports 60/64 (V2)         : 1
VGA Not Present (V4)                     : 0
MSI Not Supported (V4)                   : 0
PCIe ASPM Not Supported (V4)             : 0
CMOS RTC Not Present (V5)                : 0
Reserved                                 : 00
Flags (decoded below)                    : 000087A5
WBINVD instruction is operational (V1)   : 1
WBINVD flushes all caches (V1)           : 0
All CPUs support C1 (V1)                 : 1
C2 works on MP system (V1)               : 0
Control Method Power Button (V1)         : 0
Control Method Sleep Button (V1)         : 1
RTC wake not in fixed reg space (V1)     : 0
RTC can wake system from S4 (V1)         : 1
32-bit PM Timer (V1)                     : 1
Docking Supported (V1)                   : 1
Reset Register Supported (V2)            : 1
Sealed Case (V3)                         : 0
Headless - No Video (V3)                 : 0
Use native instr after SLP_TYPx (V3)     : 0
PCIEXP_WAK Bits Supported (V4)           : 0
Use Platform Timer (V4)                  : 1
RTC_STS valid on S4 wake (V4)            : 0
Remote Power-on capable (V4)             : 0
Use APIC Cluster Model (V4)              : 0
Use APIC Physical Destination Mode (V4)  : 0
Hardware Reduced (V5)                    : 0
Low Power S0 Idle (V5)                   : 0

Reset Register                           : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 08
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000CF9

Value to cause reset                     : 06
ARM Flags (decoded below)                : 0000
PSCI Compliant                           : 0
Must use HVC for PSCI                    : 0

FADT Minor Revision                      : 00
FACS Address                             : 0000000000000000
DSDT Address                             : 0000000000000000
PM1A Event Block                         : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 20
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000001800

PM1B Event Block                         : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 00
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000000

PM1A Control Block                       : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 10
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000001804

PM1B Control Block                       : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 00
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000000

PM2 Control Block                        : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 08
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000001850

PM Timer Block                           : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 20
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000001808

GPE0 Block                               : [Generic Address Structure]
Space ID                                 : 01
Bit Width                                : 80
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000001880

GPE1 Block                               : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 00
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000000

Sleep Control Register                   : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 00
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000000

Sleep Status Register                    : [Generic Address Structure]
Space ID                                 : 00
Bit Width                                : 00
Bit Offset                               : 00
Encoded Access Width                     : 00
Address                                  : 0000000000000000
