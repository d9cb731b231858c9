/*
 * MADT of the LP reference board: eight Local APIC slots, which acpipub fills from the MP
 * services with the boot processor first, one I/O APIC, two interrupt overrides and one Local
 * APIC NMI.
 */

Signature                                : "APIC"
Table Length                             : 00000092
Revision                                 : 03
Checksum                                 : 00
Oem ID                                   : "ACPUB "
Oem Table ID                             : "LPRVP   "
Oem Revision                             : 00000001
Asl Compiler ID                          : "ACPB"
Asl Compiler Revision                    : 20240101

Local Apic Address                       : FEE00000
Flags (decoded below)                    : 00000001
PC-AT Compatibility                      : 1

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 01
Local Apic ID                            : 00
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 02
Local Apic ID                            : 02
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 03
Local Apic ID                            : 04
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 04
Local Apic ID                            : 06
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 05
Local Apic ID                            : 08
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 06
Local Apic ID                            : 0A
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 07
Local Apic ID                            : 0C
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 00
Length                                   : 08
Processor ID                             : 08
Local Apic ID                            : 0E
Flags (decoded below)                    : 00000001
Processor Enabled                        : 1
Runtime Online Capable                   : 0

Subtable Type                            : 01
Length                                   : 0C
I/O Apic ID                              : 02
Reserved                                 : 00
Address                                  : FEC00000
Interrupt                                : 00000000

Subtable Type                            : 02
Length                                   : 0A
Bus                                      : 00
Source                                   : 00
Interrupt                                : 00000002
Flags (decoded below)                    : 0000
Polarity                                 : 0
Trigger Mode                             : 0

Subtable Type                            : 02
Length                                   : 0A
Bus                                      : 00
Source                                   : 09
Interrupt                                : 00000009
Flags (decoded below)                    : 000D
Polarity                                 : 1
Trigger Mode                             : 3

Subtable Type                            : 04
Length                                   : 06
Processor ID                             : FF
Flags (decoded below)                    : 0005
Polarity                                 : 1
Trigger Mode                             : 1
Interrupt Input LINT                     : 01
