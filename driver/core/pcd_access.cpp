#include "driver/core/pcd_access.h"

#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

void* GetPcdProtocol() {
    DriverState& state = Driver();
    if (state.PcdProtocol == nullptr) {
        void* pcd = nullptr;
        if (!EFI_ERROR(Firmware().LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &pcd))) {
            state.PcdProtocol = pcd;
        }
    }
    return state.PcdProtocol;
}

namespace {

template <typename Value> Value Noted(UINTN token, Value value) {
    RunRecorder& recorder = Firmware().Recorder();
    if (recorder.Keeps()) {
        PcdReadNote note = {token, value};
        recorder.Note(RunNoteKind::PcdRead, nullptr, &note);
    }
    return value;
}

} // namespace

UINT8 ReadPcd8(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? 0 : Noted(TokenNumber, Firmware().PcdGet8(pcd, TokenNumber));
}
UINT16 ReadPcd16(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? 0 : Noted(TokenNumber, Firmware().PcdGet16(pcd, TokenNumber));
}
UINT32 ReadPcd32(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? 0 : Noted(TokenNumber, Firmware().PcdGet32(pcd, TokenNumber));
}
UINT64 ReadPcd64(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? 0 : Noted(TokenNumber, Firmware().PcdGet64(pcd, TokenNumber));
}
BOOLEAN ReadPcdBool(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr
               ? 0
               : Noted(TokenNumber,
                       static_cast<BOOLEAN>(Firmware().PcdGetBool(pcd, TokenNumber) ? 1 : 0));
}
