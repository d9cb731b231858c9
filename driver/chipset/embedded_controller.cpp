#include "driver/chipset/embedded_controller.h"

EFI_STATUS EcRequest(UINT32, UINT8*, UINT8*) { return EFI_UNSUPPORTED; }
EFI_STATUS EcExchange(UINT8, UINT8*, UINT8*) { return EFI_UNSUPPORTED; }
EFI_STATUS EcSendCommand(UINT8, UINT32) { return EFI_UNSUPPORTED; }
EFI_STATUS EcWriteData(UINT8) { return EFI_UNSUPPORTED; }
EFI_STATUS EcReadData(UINT8*, UINT32) { return EFI_UNSUPPORTED; }
void StallMicroseconds(UINT64) {}
