/* Processor performance control of the LP reference board, installed as stored. */
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "CpuPm   ", 0x00003000)
{
    External (\_SB.CPU0, DeviceObj)
    External (\NPRC, FieldUnitObj)

    Scope (\_SB.CPU0)
    {
        Method (_PPC, 0, NotSerialized)
        {
            If ((\NPRC > 0x02))
            {
                Return (Zero)
            }
            Return (One)
        }
    }
}
