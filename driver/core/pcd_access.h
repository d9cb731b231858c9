// PCD token reads through PCD_PROTOCOL, located on first use and kept.
// Without a PCD protocol every token reads 0 / FALSE, so the readers leave their fields as they
// were set before (defaults or 0) instead of calling through a null instance.
#pragma once

#include "driver/core/efi_types.h"

void* GetPcdProtocol();
UINT8 ReadPcd8(UINTN TokenNumber);
UINT16 ReadPcd16(UINTN TokenNumber);
UINT32 ReadPcd32(UINTN TokenNumber);
UINT64 ReadPcd64(UINTN TokenNumber);
BOOLEAN ReadPcdBool(UINTN TokenNumber);

// Each token read is noted for the run's recorder: the value as the member returned it (a
// BOOLEAN as 0 or 1), or, without a PCD protocol, the 0 the reader answers with NoProtocol set.
struct PcdReadNote {
    UINTN Token;
    UINT64 Value;
    BOOLEAN NoProtocol;
};
