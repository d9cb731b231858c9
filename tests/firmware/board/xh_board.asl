/*
 * The firmware test's board xHCI SSDT. Its OemTableId "xh_board" is a placeholder: the companion
 * replaces it, in the volume it hands the firmware, with the id that the firmware's PCD 288
 * answers, so that the driver's board-xHCI walk finds it.
 */
DefinitionBlock ("", "SSDT", 2, "ZUBOEM", "xh_board", 0x00000001)
{
    External (\_SB.PCI0, DeviceObj)

    Scope (\_SB.PCI0)
    {
        Device (XHCB)
        {
            Name (_ADR, 0x00140000)
            Name (PRTS, 0x08)
        }
    }
}
