// The embedded controller's command channel (ACPI 6.5, 12.2 and 12.3: ports 0x66 and 0x62).
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

constexpr UINT32 EC_POLL_LIMIT = 0x20000; // 15-microsecond waits allowed for one status flag

// One command the controller may be sent: how many data bytes follow it, how many it answers.
struct EcCommandEntry {
    UINT8 Command;
    UINT8 BytesSent;
    UINT8 BytesReceived;
    UINT8 Supported; // 1 = supported, 0 = not
};

// The command table in its stored order; command bytes are unique.
extern const RowList<EcCommandEntry> EC_COMMAND_TABLE;

// Request kinds of EcRequest. Kind 0 is the exchange that answers the controller's one data
// byte (its bit 0 tells the NVS fill that the controller is there), by the command below; the
// kinds after it up to EC_REQUEST_LAST_RESERVED are reserved.
constexpr UINT32 EC_REQUEST_DATA_BYTE = 0;
constexpr UINT8 EC_DATA_BYTE_COMMAND = 0x8A;
constexpr UINT32 EC_REQUEST_LAST_RESERVED = 3;

EFI_STATUS EcRequest(UINT32 Kind, UINT8* Size, UINT8* Buffer);
EFI_STATUS EcExchange(UINT8 Command, UINT8* Size, UINT8* Buffer);
EFI_STATUS EcSendCommand(UINT8 Command, UINT32 WaitLimit);
EFI_STATUS EcWriteData(UINT8 Data);
EFI_STATUS EcReadData(UINT8* Data, UINT32 WaitLimit);
void StallMicroseconds(UINT64 Microseconds);
