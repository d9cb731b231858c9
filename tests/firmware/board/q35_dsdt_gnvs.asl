/*
 * What the firmware test adds to QEMU's own q35 DSDT: acpipub_fwtool q35-board appends the AML of
 * this block's body to the body of the DSDT a baseline boot found, so that the driver patches, and
 * Linux then reads, a DSDT with a GNVS region (the placeholders the driver rewrites), the names
 * the test board's settings hide, and devices Linux shows in /sys/bus/acpi/devices:
 *  - LID0 is present when the NVS byte LIDS (SystemConfig[0x15], from "Setup" byte 0x13) is set;
 *  - NVSB (ACPB0001) is always present; its _UID is the LIDS byte as Linux's interpreter reads it
 *    through the GNVS region;
 *  - each ACPB0002 device probes one name: its _UID is the name's path, its _STA is 0x0F when
 *    the name is in the namespace and 0x0D (present, not enabled) when it is not.
 * The test board switches active cooling off (SystemConfig[0x2C5] = 0) and keeps passive cooling
 * and the critical trip: every probed name of \_TZ.TZHD must be hidden, every one of \_TZ.TZKP
 * kept. Nothing here is gated by SystemConfig[0x15], so the two boots that differ only in LIDS
 * get the same DSDT bytes. The objects the test board's SSDTs refer to (the GNVS fields, CTOK,
 * FAN0, FAN1, CPU0 to CPU3) are declared here as well; the CPUn devices carry no _HID, so that
 * Linux does not take them for processors beside QEMU's.
 */
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "Q35GNVS ", 0x00000001)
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
        Offset (0x40),
        ECON,   8,
        Offset (0xFD),
        LIDS,   8
    }

    Scope (\_SB)
    {
        /* Converts degrees Celsius to tenths of a kelvin. */
        Method (CTOK, 1, Serialized)
        {
            Return ((Arg0 * 0x0A) + 0x0AAC)
        }

        Device (FAN0) { Name (_ADR, Zero) }
        Device (FAN1) { Name (_ADR, One) }
        Device (CPU0) { Name (_ADR, Zero) }
        Device (CPU1) { Name (_ADR, One) }
        Device (CPU2) { Name (_ADR, 0x02) }
        Device (CPU3) { Name (_ADR, 0x03) }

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

        Device (NVSB)
        {
            Name (_HID, "ACPB0001")
            Method (_UID, 0, NotSerialized)
            {
                Return (LIDS)
            }
        }

        /* One probe per name: present when CondRefOf finds the name. */
        Method (PRST, 1, Serialized)
        {
            If (Arg0)
            {
                Return (0x0F)
            }
            Return (0x0D)
        }
        Device (PB00) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZHD._AC0")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZHD._AC0))) } }
        Device (PB01) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZHD._AC1")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZHD._AC1))) } }
        Device (PB02) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZHD._AC9")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZHD._AC9))) } }
        Device (PB03) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZHD._AL0")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZHD._AL0))) } }
        Device (PB04) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZHD._AL9")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZHD._AL9))) } }
        Device (PB05) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZKP._CRT")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZKP._CRT))) } }
        Device (PB06) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZKP._PSV")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZKP._PSV))) } }
        Device (PB07) { Name (_HID, "ACPB0002") Name (_UID, "\\_TZ.TZKP._TC1")
            Method (_STA) { Return (PRST (CondRefOf (\_TZ.TZKP._TC1))) } }
    }

    Scope (\_TZ)
    {
        /*
         * Active cooling only, all hidden by the test board's settings. _AC0 is long (two-byte
         * package length, MethodOp three bytes before the name), _AC1 and _AC9 short; _ALn are
         * Name declarations. Its critical trip keeps it a valid zone once the rest is hidden.
         */
        ThermalZone (TZHD)
        {
            Method (_TMP, 0, Serialized) { Return (\_SB.CTOK (0x1E)) }
            Method (_AC0, 0, Serialized)
            {
                Local0 = ACTV
                If ((Local0 > 0x69)) { Local0 = 0x69 }
                If ((Local0 < 0x28)) { Local0 = 0x28 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                If ((\ECON == One)) { Local0 -= 0x02 }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_AC1, 0, Serialized) { Return (\_SB.CTOK (0x50)) }
            Method (_AC9, 0, Serialized) { Return (\_SB.CTOK (0x32)) }
            Name (_AL0, Package (0x02) { \_SB.FAN0, \_SB.FAN1 })
            Name (_AL1, Package (0x01) { \_SB.FAN0 })
            Name (_AL9, Package (0x01) { \_SB.FAN1 })
            Method (_CRT, 0, Serialized) { Return (\_SB.CTOK (0x78)) }
        }

        /* Passive cooling and the critical trip, which the test board keeps. */
        ThermalZone (TZKP)
        {
            Method (_TMP, 0, Serialized) { Return (\_SB.CTOK (0x1E)) }
            Method (_TC1, 0, Serialized) { Return (0x02) }
            Method (_TC2, 0, Serialized) { Return (0x05) }
            Method (_TSP, 0, Serialized) { Return (0x0A) }
            Method (_PSL, 0, Serialized)
            {
                Return (Package (0x01) { \_SB.CPU0 })
            }
            Method (_PSV, 0, Serialized)
            {
                Local0 = \PSVT
                If ((Local0 > 0x64)) { Local0 = 0x64 }
                If ((Local0 < 0x32)) { Local0 = 0x32 }
                If ((\ECON == One)) { Local0 -= 0x02 }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_CRT, 0, Serialized)
            {
                Local0 = \CRTT
                If ((Local0 > 0x78)) { Local0 = 0x78 }
                If ((Local0 < 0x50)) { Local0 = 0x50 }
                If ((\ECON == One)) { Local0 -= One }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
        }
    }
}
