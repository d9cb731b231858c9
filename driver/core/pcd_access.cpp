#include "driver/core/pcd_access.h"

#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

void* GetPcdProtocol() {
    DriverState& state = Driver();
    if (state.PcdProtocol == nullptr) {
        void* pcd = nullptr;
        // A failed lookup is not stored, so the next read tries again and can succeed once the
        // protocol is there.
        if (!EFI_ERROR(Firmware().LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &pcd))) {
            state.PcdProtocol = pcd;
        }
    }
    return state.PcdProtocol;
}

namespace {

void NoteRead(UINTN token, UINT64 value, BOOLEAN noProtocol) {
    RunRecorder& recorder = Firmware().Recorder();
    if (recorder.Keeps()) {
        PcdReadNote note = {token, value, noProtocol};
        recorder.Note(RunNoteKind::PcdRead, nullptr, &note);
    }
}

template <typename Value> Value Noted(UINTN token, Value value) {
    NoteRead(token, value, 0);
    return value;
}

// A read without a PCD protocol answers 0, noted as such.
UINT8 NotedWithoutProtocol(UINTN token) {
    NoteRead(token, 0, 1);
    return 0;
}

} // namespace

UINT8 ReadPcd8(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? NotedWithoutProtocol(TokenNumber)
                          : Noted(TokenNumber, Firmware().PcdGet8(pcd, TokenNumber));
}
UINT16 ReadPcd16(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? NotedWithoutProtocol(TokenNumber)
                          : Noted(TokenNumber, Firmware().PcdGet16(pcd, TokenNumber));
}
UINT32 ReadPcd32(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? NotedWithoutProtocol(TokenNumber)
                          : Noted(TokenNumber, Firmware().PcdGet32(pcd, TokenNumber));
}
UINT64 ReadPcd64(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr ? NotedWithoutProtocol(TokenNumber)
                          : Noted(TokenNumber, Firmware().PcdGet64(pcd, TokenNumber));
}
BOOLEAN ReadPcdBool(UINTN TokenNumber) {
    void* pcd = GetPcdProtocol();
    return pcd == nullptr
               ? NotedWithoutProtocol(TokenNumber)
               : Noted(TokenNumber,
                       static_cast<BOOLEAN>(Firmware().PcdGetBool(pcd, TokenNumber) ? 1 : 0));
}
