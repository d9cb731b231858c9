/* RTD3 SSDT "GH31Rtd3": the root-port device at _ADR 0x001C0001 (rtd3.asi) */
#define RTD3_DEVICE RT31
#define RTD3_POWER PX31
#define RTD3_ADDRESS 0x001C0001
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GH31Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
