/* Persistent system description table of the LP reference board: platform identification. */
DefinitionBlock ("", "PSDT", 1, "ACPUB ", "LPRVP   ", 0x00000001)
{
    Scope (\_SB)
    {
        Name (PLID, "LP reference board")
        Name (PLRV, 0x0103)
    }
}
