/* Board xHCI SSDT "xh_lpmtq": XHC3, ports 0x10 (xhci.asi) */
#define XHCI_DEVICE XHC3
#define XHCI_PORTS 0x10
DefinitionBlock ("", "SSDT", 2, "ZUBOEM", "xh_lpmtq", 0x00000001)
{
#include "xhci.asi"
}
