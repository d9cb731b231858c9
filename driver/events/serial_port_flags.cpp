// The serial-port flags: one NVS byte per serial-port variable, 1 when the variable can be read
// into its buffer and its first byte is not 0.
#include "driver/core/byte_view.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"
#include "driver/events/end_of_dxe.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_notes.h"

namespace {

constexpr UINTN SERIAL_PORT_BUFFER_MAX = 9;
constexpr SerialPortVariable SERIAL_PORT_VARIABLES[] = {
    {u"PNP0501_0_VV", 9, NVS_SERIAL_PORT_A_VISIBLE},
    {u"PNP0501_0_NV", 3, NVS_SERIAL_PORT_A_ENABLED},
    {u"PNP0510_1_NV", 3, NVS_SERIAL_PORT_B_ENABLED},
};

} // namespace

const RowList<SerialPortVariable> SERIAL_PORT_FLAG_VARIABLES = RowsOf(SERIAL_PORT_VARIABLES);

void SetSerialPortFlags() {
    UINT8* nvs = GlobalNvsArea();
    if (nvs == nullptr) {
        return;
    }
    for (const SerialPortVariable& variable : SERIAL_PORT_VARIABLES) {
        UINT8 buffer[SERIAL_PORT_BUFFER_MAX];
        SetBytes(buffer, 0, sizeof(buffer));
        UINTN size = variable.BufferSize;
        // A missing variable, or one larger than its buffer (EFI_BUFFER_TOO_SMALL), counts as 0.
        EFI_STATUS status = Firmware().GetVariable(variable.Name, &SERIAL_PORT_VARIABLE_GUID,
                                                   nullptr, &size, buffer);
        UINT8 first = ByteView(buffer).Read8(0);
        nvs::NoteGate(&variable, first, !EFI_ERROR(status), status == EFI_NOT_FOUND, 0, size);
        Write8(nvs, variable.NvsOffset, !EFI_ERROR(status) && first != 0 ? 1 : 0);
        nvs::NoteWrite(&variable, nvs, variable.NvsOffset, 1);
    }
}
