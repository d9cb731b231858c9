// The End-of-DXE handler: FADT update, serial-port flags, FACS hardware signature.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

// NVS bytes set from the serial-port variables.
constexpr UINTN NVS_SERIAL_PORT_A_ENABLED = 0x35;
constexpr UINTN NVS_SERIAL_PORT_B_ENABLED = 0x36;
constexpr UINTN NVS_SERIAL_PORT_A_VISIBLE = 0x37;

// One serial-port variable: its name, the buffer it is read into, the NVS byte it sets.
struct SerialPortVariable {
    const CHAR16* Name;
    UINTN BufferSize;
    UINTN NvsOffset;
};
// The variables in the order the handler reads them.
extern const RowList<SerialPortVariable> SERIAL_PORT_FLAG_VARIABLES;

void OnEndOfDxe(EFI_EVENT Event, void* Context);
// Sets the three serial-port bytes of the NVS area from the serial-port variables.
void SetSerialPortFlags();
// Writes the CRC-32 of the PCI functions' ids and the DSDT address to the FACS Hardware
// Signature; leaves the FACS as it was when any step fails.
void ComputeHardwareSignature();
