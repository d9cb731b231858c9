/* RTD3 SSDT "GH10Rtd3": the root-port device at _ADR 0x001C0005 (rtd3.asi) */
#define RTD3_DEVICE RT10
#define RTD3_POWER PX10
#define RTD3_ADDRESS 0x001C0005
DefinitionBlock ("", "SSDT", 2, "ACPUB ", "GH10Rtd3", 0x00001000)
{
#include "rtd3.asi"
}
