/* RTD3 SSDT "GH11Rtd3": the root-port device at _ADR 0x001C0006 (rtd3.asi) */
#define RTD3_DEVICE RT11
#define RTD3_POWER PX11
#define RTD3_ADDRESS 0x001C0006
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GH11Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
