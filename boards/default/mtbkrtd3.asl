/* RTD3 SSDT "MTBKRtd3": the root-port device at _ADR 0x001C0007 (rtd3.asi) */
#define RTD3_DEVICE RTMB
#define RTD3_POWER PXMB
#define RTD3_ADDRESS 0x001C0007
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "MTBKRtd3", 0x00001000)
{
#include "rtd3.asi"
}
