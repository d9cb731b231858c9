/*
 * Thermal SSDT for the MTQ cooling design, installed when PCD 290 is TRUE. acpipub hides the
 * trip points and cooling objects that setup switches off. In this table every _ACx method is
 * long (two-byte package length), _TC1, _TC2 and _TSP are short, _ALx are Name declarations.
 */
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "Ther_Mtq", 0x00001000)
{
    External (\_SB.CTOK, MethodObj)
    External (\_SB.FAN0, DeviceObj)
    External (\_SB.FAN1, DeviceObj)
    External (\_SB.CPU0, DeviceObj)
    External (\_SB.CPU1, DeviceObj)
    External (\_SB.CPU2, DeviceObj)
    External (\_SB.CPU3, DeviceObj)
    External (\ACTV, FieldUnitObj)
    External (\PSVT, FieldUnitObj)
    External (\CRTT, FieldUnitObj)
    External (\ECON, FieldUnitObj)
    External (\NPRC, FieldUnitObj)
    External (\OSCF, FieldUnitObj)

    Scope (\_TZ)
    {
        ThermalZone (TZMQ)
        {
            Method (_TMP, 0, Serialized) { Return (\_SB.CTOK (0x2D)) }

            Method (_AC0, 0, Serialized)
            {
                Local0 = \ACTV
                If ((Local0 > 0x69)) { Local0 = 0x69 }
                If ((Local0 < 0x28)) { Local0 = 0x28 }
                If ((\ECON == One)) { Local0 -= 0x05 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_AC1, 0, Serialized)
            {
                Local0 = (\ACTV - 0x0A)
                If ((Local0 > 0x5F)) { Local0 = 0x5F }
                If ((Local0 < 0x23)) { Local0 = 0x23 }
                If ((\ECON == One)) { Local0 -= 0x05 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_AC2, 0, Serialized)
            {
                Local0 = (\ACTV - 0x14)
                If ((Local0 > 0x55)) { Local0 = 0x55 }
                If ((Local0 < 0x1E)) { Local0 = 0x1E }
                If ((\ECON == One)) { Local0 -= 0x05 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_AC3, 0, Serialized)
            {
                Local0 = (\ACTV - 0x1E)
                If ((Local0 > 0x4B)) { Local0 = 0x4B }
                If ((Local0 < 0x19)) { Local0 = 0x19 }
                If ((\ECON == One)) { Local0 -= 0x05 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                Return (\_SB.CTOK (Local0))
            }

            Name (_AL0, Package (0x02) { \_SB.FAN0, \_SB.FAN1 })
            Name (_AL1, Package (0x01) { \_SB.FAN0 })
            Name (_AL2, Package (0x01) { \_SB.FAN1 })
            Name (_AL3, Package (0x01) { \_SB.FAN1 })

            Method (_TC1, 0, Serialized) { Return (0x01) }
            Method (_TC2, 0, Serialized) { Return (0x04) }
            Method (_TSP, 0, Serialized) { Return (0x14) }

            Method (_PSL, 0, Serialized)
            {
                If ((\NPRC > 0x02))
                {
                    Return (Package (0x04) { \_SB.CPU0, \_SB.CPU1, \_SB.CPU2, \_SB.CPU3 })
                }
                Return (Package (0x02) { \_SB.CPU0, \_SB.CPU1 })
            }
            Method (_PSV, 0, Serialized)
            {
                Local0 = \PSVT
                If ((Local0 > 0x64)) { Local0 = 0x64 }
                If ((Local0 < 0x32)) { Local0 = 0x32 }
                If ((\ECON == One)) { Local0 -= 0x02 }
                If ((\NPRC > 0x04)) { Local0 -= One }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
            Method (_CRT, 0, Serialized)
            {
                Local0 = \CRTT
                If ((Local0 > 0x78)) { Local0 = 0x78 }
                If ((Local0 < 0x50)) { Local0 = 0x50 }
                If ((\ECON == One)) { Local0 -= One }
                If ((\NPRC > 0x04)) { Local0 -= One }
                If ((\OSCF == Zero)) { Local0 += One }
                Return (\_SB.CTOK (Local0))
            }
        }
    }
}
