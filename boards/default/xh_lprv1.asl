/* Board xHCI SSDT "xh_lprv1": XHC1, ports 0x0A (xhci.asi) */
#define XHCI_DEVICE XHC1
#define XHCI_PORTS 0x0A
DefinitionBlock ("", "SSDT", 2, "ZUBOEM", "xh_lprv1", 0x00000001)
{
#include "xhci.asi"
}
