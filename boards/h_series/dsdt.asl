/*
 * Platform DSDT of the LP reference board, as the platform installs it before acpipub runs.
 *
 * acpipub patches this table in place, without an AML parser, so some encodings here are load-
 * bearing (see the notes at each object):
 *  - GNVS: the offset is a DWord constant and the length a Word constant; acpipub overwrites both.
 *  - Methods whose name the driver may hide are either short (body under 63 bytes: one-byte
 *    package length, MethodOp two bytes before the name) or long (two-byte package length,
 *    MethodOp three bytes before the name), as the hidden name requires.
 *  - _ALx and _EDL are Name declarations (NameOp directly before the name).
 *  - Each processor device declares _DEP first, within 20 bytes of its name.
 */
DefinitionBlock ("", "DSDT", 2, "ACPUB ", "LPRVP   ", 0x00000001)
{
    /* Placeholders: acpipub writes the NVS area's address and length. */
    OperationRegion (GNVS, SystemMemory, 0xFFFF0000, 0xAA55)
    Field (GNVS, AnyAcc, Lock, Preserve)
    {
        Offset (0x0F),
        OSCF,   8,
        Offset (0x1F),
        ACTV,   8,
        Offset (0x22),
        PSVT,   8,
        Offset (0x25),
        CRTT,   8,
        Offset (0x27),
        NPRC,   8,
        Offset (0x30),
        SIOE,   8,
        SIO1,   8,
        SIO2,   8,
        Offset (0x35),
        U1EN,   8,
        U2EN,   8,
        U1VV,   8,
        Offset (0x40),
        ECON,   8,
        Offset (0x50),
        ECPR,   8,
        Offset (0x61),
        CPID,   32,
        Offset (0x2B2),
        LTRB,   8
    }

    Name (_S0, Package (0x04) { 0x00, 0x00, 0x00, 0x00 })
    Name (_S3, Package (0x04) { 0x05, 0x05, 0x00, 0x00 })
    Name (_S4, Package (0x04) { 0x06, 0x06, 0x00, 0x00 })
    Name (_S5, Package (0x04) { 0x07, 0x07, 0x00, 0x00 })

    Scope (\_SB)
    {
        /* Converts a trip point in degrees Celsius to tenths of a kelvin. */
        Method (CTOK, 1, Serialized)
        {
            Return ((Arg0 * 0x0A) + 0x0AAC)
        }

        Device (PEPD)
        {
            Name (_HID, "ZUBP0001")
            Name (_UID, One)
            /* A long _STA met before the dock's _EJ0: the driver leaves it alone. */
            Method (_STA, 0, NotSerialized)
            {
                If ((OSCF == Zero))
                {
                    Return (Zero)
                }
                If ((NPRC == Zero))
                {
                    Return (Zero)
                }
                If ((CPID == Zero))
                {
                    Return (0x0B)
                }
                Return (0x0F)
            }
        }

        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Name (_BBN, Zero)

            Device (RP05)
            {
                Name (_ADR, 0x001C0004)
            }

            /* Docking station: hidden when low-power S0 idle is on. */
            Device (DOCK)
            {
                Name (_HID, "PNP0C15")
                Name (_UID, One)
                Name (DCKS, Zero)
                Method (_EJ0, 1, NotSerialized)
                {
                    Sleep (0x64)
                    Notify (\_SB.PCI0.LPCB.UAR1, One)
                    Notify (\_SB.PCI0.LPCB.EC0, 0x80)
                    If ((Arg0 == One))
                    {
                        DCKS = Zero
                        Notify (\_SB.PCI0.RP05, 0x03)
                    }
                    Else
                    {
                        DCKS = One
                        Notify (\_SB.PCI0.RP05, Zero)
                    }
                }
                Method (_STA, 0, NotSerialized)
                {
                    If ((NPRC == Zero))
                    {
                        Return (Zero)
                    }
                    If ((OSCF == Zero))
                    {
                        Return (0x08)
                    }
                    If ((CPID == Zero))
                    {
                        Return (0x0B)
                    }
                    If ((DCKS == One))
                    {
                        If ((ECON == One))
                        {
                            Return (0x0F)
                        }
                        Return (0x0B)
                    }
                    Return (Zero)
                }
                Method (_DCK, 1, NotSerialized)
                {
                    Sleep (0x64)
                    Notify (\_SB.PCI0.LPCB.UAR1, One)
                    Notify (\_SB.PCI0.LPCB.EC0, 0x80)
                    If ((Arg0 == One))
                    {
                        DCKS = One
                        Notify (\_SB.PCI0.RP05, Zero)
                        Return (One)
                    }
                    DCKS = Zero
                    Notify (\_SB.PCI0.RP05, One)
                    Return (One)
                }
                Name (_EDL, Package (0x01)
                {
                    \_SB.PCI0.RP05
                })
            }

            Device (LPCB)
            {
                Name (_ADR, 0x001F0000)

                /* A long _STA met after the dock's: the driver leaves it alone. */
                Device (EC0)
                {
                    Name (_HID, EisaId ("PNP0C09"))
                    Name (_UID, One)
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0062, 0x0062, 0x00, 0x01)
                        IO (Decode16, 0x0066, 0x0066, 0x00, 0x01)
                    })
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((NPRC == Zero))
                        {
                            Return (Zero)
                        }
                        If ((OSCF == Zero))
                        {
                            Return (0x08)
                        }
                        If ((CPID == Zero))
                        {
                            Return (0x0B)
                        }
                        If ((ECPR == One))
                        {
                            If ((ECON == One))
                            {
                                Return (0x0F)
                            }
                            Return (0x0B)
                        }
                        If ((OSCF == One))
                        {
                            Return (0x08)
                        }
                        Return (Zero)
                    }
                }

                Device (UAR1)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_UID, One)
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08)
                        IRQNoFlags () {4}
                    })
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((NPRC == Zero))
                        {
                            Return (Zero)
                        }
                        If ((OSCF == Zero))
                        {
                            Return (0x08)
                        }
                        If ((CPID == Zero))
                        {
                            Return (0x0B)
                        }
                        If ((SIOE == One))
                        {
                            If ((U1EN == One))
                            {
                                Return (0x0F)
                            }
                            Return (0x0D)
                        }
                        If ((U1VV == One))
                        {
                            Return (0x0D)
                        }
                        Return (Zero)
                    }
                }
            }
        }

        Device (FAN0)
        {
            Name (_HID, EisaId ("PNP0C0B"))
            Name (_UID, Zero)
        }

        Device (FAN1)
        {
            Name (_HID, EisaId ("PNP0C0B"))
            Name (_UID, One)
        }

        /* Processors: _DEP comes first, so that it lies within 20 bytes of the name. */
        Device (CPU0)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, Zero)
        }
        Device (CPU1)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, One)
        }
        Device (CPU2)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x02)
        }
        Device (CPU3)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x03)
        }
        Device (CPU4)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x04)
        }
        Device (CPU5)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x05)
        }
        Device (CPU6)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x06)
        }
        Device (CPU7)
        {
            Name (_DEP, Package (0x01) { \_SB.PEPD })
            Name (_HID, "ACPI0007")
            Name (_UID, 0x07)
        }
    }

    Scope (\_TZ)
    {
        ThermalZone (TZ00)
        {
            Method (_TMP, 0, Serialized)
            {
                Return (\_SB.CTOK (0x28))
            }

            /* _AC0 is long (two-byte package length); _AC1 to _AC9 are short. */
            Method (_AC0, 0, Serialized)
            {
                Local0 = ACTV
                If ((Local0 > 0x69))
                {
                    Local0 = 0x69
                }
                If ((Local0 < 0x28))
                {
                    Local0 = 0x28
                }
                If ((ECON == One))
                {
                    Local0 -= 0x05
                }
                If ((NPRC > 0x04))
                {
                    Local0 -= One
                }
                If ((OSCF == Zero))
                {
                    Local0 += One
                }
                Return (\_SB.CTOK (Local0))
            }
            Method (_AC1, 0, Serialized) { Return (\_SB.CTOK (0x5A)) }
            Method (_AC2, 0, Serialized) { Return (\_SB.CTOK (0x55)) }
            Method (_AC3, 0, Serialized) { Return (\_SB.CTOK (0x50)) }
            Method (_AC4, 0, Serialized) { Return (\_SB.CTOK (0x4B)) }
            Method (_AC5, 0, Serialized) { Return (\_SB.CTOK (0x46)) }
            Method (_AC6, 0, Serialized) { Return (\_SB.CTOK (0x41)) }
            Method (_AC7, 0, Serialized) { Return (\_SB.CTOK (0x3C)) }
            Method (_AC8, 0, Serialized) { Return (\_SB.CTOK (0x37)) }
            Method (_AC9, 0, Serialized) { Return (\_SB.CTOK (0x32)) }

            Name (_AL0, Package (0x02) { \_SB.FAN0, \_SB.FAN1 })
            Name (_AL1, Package (0x02) { \_SB.FAN0, \_SB.FAN1 })
            Name (_AL2, Package (0x01) { \_SB.FAN0 })
            Name (_AL3, Package (0x01) { \_SB.FAN0 })
            Name (_AL4, Package (0x01) { \_SB.FAN0 })
            Name (_AL5, Package (0x01) { \_SB.FAN1 })
            Name (_AL6, Package (0x01) { \_SB.FAN1 })
            Name (_AL7, Package (0x01) { \_SB.FAN1 })
            Name (_AL8, Package (0x01) { \_SB.FAN1 })
            Name (_AL9, Package (0x01) { \_SB.FAN1 })

            /* Short passive-cooling methods. */
            Method (_TC1, 0, Serialized) { Return (0x02) }
            Method (_TC2, 0, Serialized) { Return (0x05) }
            Method (_TSP, 0, Serialized) { Return (0x0A) }

            /* Long passive and critical methods. */
            Method (_PSL, 0, Serialized)
            {
                If ((NPRC > 0x04))
                {
                    Return (Package (0x08)
                    {
                        \_SB.CPU0, \_SB.CPU1, \_SB.CPU2, \_SB.CPU3,
                        \_SB.CPU4, \_SB.CPU5, \_SB.CPU6, \_SB.CPU7
                    })
                }
                Return (Package (0x04)
                {
                    \_SB.CPU0, \_SB.CPU1, \_SB.CPU2, \_SB.CPU3
                })
            }
            Method (_PSV, 0, Serialized)
            {
                Local0 = PSVT
                If ((Local0 > 0x64))
                {
                    Local0 = 0x64
                }
                If ((Local0 < 0x32))
                {
                    Local0 = 0x32
                }
                If ((ECON == One))
                {
                    Local0 -= 0x02
                }
                If ((NPRC > 0x04))
                {
                    Local0 -= One
                }
                If ((OSCF == Zero))
                {
                    Local0 += One
                }
                Return (\_SB.CTOK (Local0))
            }
            Method (_CRT, 0, Serialized)
            {
                Local0 = CRTT
                If ((Local0 > 0x78))
                {
                    Local0 = 0x78
                }
                If ((Local0 < 0x50))
                {
                    Local0 = 0x50
                }
                If ((ECON == One))
                {
                    Local0 -= 0x01
                }
                If ((NPRC > 0x04))
                {
                    Local0 -= One
                }
                If ((OSCF == Zero))
                {
                    Local0 += One
                }
                Return (\_SB.CTOK (Local0))
            }
        }
    }

    /* The lid follows the low-power S0 idle switch the NVS area carries. */
    Field (GNVS, AnyAcc, Lock, Preserve)
    {
        Offset (0xFD),
        LIDS,   8
    }

    Scope (\_SB)
    {
        Device (LID0)
        {
            Name (_HID, EisaId ("PNP0C0D"))
            Method (_STA, 0, NotSerialized)
            {
                If (LIDS)
                {
                    Return (0x0F)
                }
                Return (Zero)
            }
        }
    }
}
