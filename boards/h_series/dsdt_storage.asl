/*
 * The DSDT section of the storage files. acpipub never installs it: meeting it is the signal to
 * patch the DSDT that the platform has already installed.
 */
DefinitionBlock ("", "DSDT", 2, "ACPUB ", "LPSTOR  ", 0x00000001)
{
    Scope (\_SB)
    {
        Name (STOR, One)
    }
}
