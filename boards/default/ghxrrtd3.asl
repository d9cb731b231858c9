/* RTD3 SSDT "GHXRRtd3": the root-port device at _ADR 0x001C0003 (rtd3.asi) */
#define RTD3_DEVICE RTGR
#define RTD3_POWER PXGR
#define RTD3_ADDRESS 0x001C0003
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GHXRRtd3", 0x00001000)
{
#include "rtd3.asi"
}
