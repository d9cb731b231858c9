/* RTD3 SSDT "GHX3Rtd3": the root-port device at _ADR 0x001C0000 (rtd3.asi) */
#define RTD3_DEVICE RTG3
#define RTD3_POWER PXG3
#define RTD3_ADDRESS 0x001C0000
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GHX3Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
