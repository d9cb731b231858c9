/* RTD3 SSDT "MTQ_Rtd3": the root-port device at _ADR 0x001D0001 (rtd3.asi) */
#define RTD3_DEVICE RTMQ
#define RTD3_POWER PXMQ
#define RTD3_ADDRESS 0x001D0001
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "MTQ_Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
