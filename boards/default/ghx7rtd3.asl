/* RTD3 SSDT "GHX7Rtd3": the root-port device at _ADR 0x001C0002 (rtd3.asi) */
#define RTD3_DEVICE RTG7
#define RTD3_POWER PXG7
#define RTD3_ADDRESS 0x001C0002
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GHX7Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
