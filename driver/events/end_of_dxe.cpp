#include "driver/events/end_of_dxe.h"

#include "driver/acpi/acpi_tables.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"

void OnEndOfDxe(EFI_EVENT Event, void*) {
    // Closing the event first means the handler never runs twice.
    if (Event != nullptr) {
        Firmware().CloseEvent(Event);
    }
    UpdateFadt();
    SetSerialPortFlags();
    ComputeHardwareSignature();
}
