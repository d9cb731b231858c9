/* Board xHCI SSDT "xh_lprv2": XHC2, ports 0x0C (xhci.asi) */
#define XHCI_DEVICE XHC2
#define XHCI_PORTS 0x0C
DefinitionBlock ("", "SSDT", 2, "ZUBOEM", "xh_lprv2", 0x00000001)
{
#include "xhci.asi"
}
