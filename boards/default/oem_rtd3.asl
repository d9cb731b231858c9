/* RTD3 SSDT "OEM_RTD3": the root-port device at _ADR 0x001D0000 (rtd3.asi) */
#define RTD3_DEVICE RTOE
#define RTD3_POWER PXOE
#define RTD3_ADDRESS 0x001D0000
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "OEM_RTD3", 0x00001000)
{
#include "rtd3.asi"
}
