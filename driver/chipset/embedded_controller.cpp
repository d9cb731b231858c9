#include "driver/chipset/embedded_controller.h"

#include "driver/core/driver_state.h"
#include "driver/core/platform_hardware.h"

namespace {

constexpr UINT16 EC_STATUS_COMMAND_PORT = 0x66;
constexpr UINT16 EC_DATA_PORT = 0x62;
constexpr UINT8 EC_OUTPUT_BUFFER_FULL = 0x01;
constexpr UINT8 EC_INPUT_BUFFER_FULL = 0x02;
constexpr UINT64 EC_WAIT_MICROSECONDS = 15;

// Polls the status port until (status & mask) == expected. The condition must be seen after at
// most limit - 1 waits of 15 microseconds; seeing it only at the limit still fails.
bool WaitForStatus(UINT8 mask, UINT8 expected, UINT32 limit) {
    PlatformHardware& hardware = Hardware();
    UINT8 status = hardware.ReadPort8(EC_STATUS_COMMAND_PORT);
    UINT32 waits = 0;
    while ((status & mask) != expected) {
        if (waits >= limit) {
            return false;
        }
        StallMicroseconds(EC_WAIT_MICROSECONDS);
        status = hardware.ReadPort8(EC_STATUS_COMMAND_PORT);
        ++waits;
    }
    return waits < limit;
}

const EcCommandEntry* FindEcCommand(UINT8 command) {
    for (const EcCommandEntry& entry : EC_COMMAND_TABLE) {
        if (entry.Command == command) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

EFI_STATUS EcSendCommand(UINT8 Command, UINT32 WaitLimit) {
    if (!WaitForStatus(EC_INPUT_BUFFER_FULL, 0, WaitLimit)) {
        return EFI_TIMEOUT;
    }
    Hardware().WritePort8(EC_STATUS_COMMAND_PORT, Command);
    return EFI_SUCCESS;
}

EFI_STATUS EcWriteData(UINT8 Data) {
    if (!WaitForStatus(EC_INPUT_BUFFER_FULL, 0, EC_POLL_LIMIT)) {
        return EFI_DEVICE_ERROR;
    }
    Hardware().WritePort8(EC_DATA_PORT, Data);
    return EFI_SUCCESS;
}

EFI_STATUS EcReadData(UINT8* Data, UINT32 WaitLimit) {
    if (Data == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!WaitForStatus(EC_OUTPUT_BUFFER_FULL, EC_OUTPUT_BUFFER_FULL, WaitLimit)) {
        return EFI_TIMEOUT;
    }
    *Data = Hardware().ReadPort8(EC_DATA_PORT);
    return EFI_SUCCESS;
}

// A command byte that the table does not list is refused like a listed but unsupported one,
// with EFI_UNSUPPORTED and before any pointer is looked at or any port is touched: the driver
// does not know how many bytes such a command moves, so it cannot be sent safely.
EFI_STATUS EcExchange(UINT8 Command, UINT8* Size, UINT8* Buffer) {
    const EcCommandEntry* entry = FindEcCommand(Command);
    if (entry == nullptr || entry->Supported != 1) {
        return EFI_UNSUPPORTED;
    }
    if (entry->BytesSent != 0 || entry->BytesReceived != 0) {
        if (Size == nullptr || Buffer == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        UINT8 need =
            entry->BytesSent > entry->BytesReceived ? entry->BytesSent : entry->BytesReceived;
        if (*Size < need) {
            *Size = need;
            return EFI_BUFFER_TOO_SMALL;
        }
    }
    EFI_STATUS status = EcSendCommand(Command, EC_POLL_LIMIT);
    if (EFI_ERROR(status)) {
        return status;
    }
    for (UINT8 i = 0; i < entry->BytesSent; ++i) {
        status = EcWriteData(Buffer[i]);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    // Size counts what has arrived, also when a later byte times out.
    for (UINT8 i = 0; i < entry->BytesReceived; ++i) {
        status = EcReadData(&Buffer[i], EC_POLL_LIMIT);
        if (EFI_ERROR(status)) {
            return status;
        }
        *Size = static_cast<UINT8>(i + 1);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EcRequest(UINT32 Kind, UINT8* Size, UINT8* Buffer) {
    if (Kind == EC_REQUEST_DATA_BYTE) {
        return EcExchange(EC_DATA_BYTE_COMMAND, Size, Buffer);
    }
    if (Kind <= EC_REQUEST_LAST_RESERVED) {
        return EFI_UNSUPPORTED;
    }
    return EFI_INVALID_PARAMETER;
}
