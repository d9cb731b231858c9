// The End-of-DXE handler: runs once, serial-port flags, FACS hardware signature.
#include "tests/test_support.h"

#include <optional>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/events/end_of_dxe.h"
#include "driver/nvs/global_nvs_area.h"

using testing_support::Bytes;
using testing_support::Rig;

namespace {

// Runs the End-of-DXE handler on a modelled board and checks what it leaves in the FACS and in the
// NVS area. EndOfDxeBoard places a FACS with a known old signature in modelled memory, AddFadt
// builds a FADT that may point to it, and Start prepares the protocols, module state and NVS area
// the handler works on. A test then calls the handler directly or, in the last case, goes through
// the driver entry and the event group. Signature is compared with a CRC computed here, or with
// OLD_SIGNATURE where nothing may be written.
constexpr UINT32 OLD_SIGNATURE = 0x5A5A5A5A;
constexpr UINT32 DSDT32 = 0x11111111;
constexpr UINT64 X_DSDT = 0x00000001CAFE1234ull; // the signature takes the low half
constexpr UINT32 P = 0x4E10ACB0, Q = 0x12345678, R = 0xDEADBEEF;

// CRC-32 (ISO-HDLC, reflected 0xEDB88320), independent of the firmware model's.
UINT32 Crc32(const std::vector<UINT32>& words) {
    UINT32 crc = 0xFFFFFFFF;
    for (UINT32 word : words) {
        for (int byte = 0; byte < 4; ++byte) {
            // Bytes enter lowest first, as the words lie in little-endian memory: 0x12345678 is
            // fed as 78, 56, 34, 12.
            crc ^= (word >> (8 * byte)) & 0xFF;
            for (int bit = 0; bit < 8; ++bit) {
                // Subtracting the low bit from 0 gives a mask of all ones or all zeroes, so the
                // polynomial is applied only when that bit is set.
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
            }
        }
    }
    return ~crc;
}

// The defaults describe a full-length FADT that names the FACS through the 32-bit field only.
struct FadtPlacement {
    UINT32 length = 268;
    bool firmwareCtrl = true;
    bool xFirmwareCtrl = false;
};

struct EndOfDxeBoard {
    EndOfDxeBoard() {
        facs = rig.firmware.Memory().Allocate(64, "facs");
        uint8_t* f = rig.firmware.Memory().Map(facs, 64);
        Write32(f, 0, FourCc("FACS"));
        Write32(f, FACS_LENGTH, 64);
        Write32(f, FACS_HARDWARE_SIGNATURE, OLD_SIGNATURE);
    }
    void AddFadt(const FadtPlacement& place) {
        std::vector<uint8_t> t(place.length, 0);
        Write32(t.data(), ACPI_HEADER_SIGNATURE, FourCc("FACP"));
        Write32(t.data(), ACPI_HEADER_LENGTH, place.length);
        Write8(t.data(), ACPI_HEADER_REVISION, 5);
        if (place.firmwareCtrl) {
            Write32(t.data(), FADT_FIRMWARE_CTRL, static_cast<UINT32>(facs));
        }
        if (place.length >= FADT_DSDT + 4) {
            Write32(t.data(), FADT_DSDT, DSDT32);
        }
        if (place.length >= FADT_X_DSDT + 8) {
            Write64(t.data(), FADT_X_DSDT, X_DSDT);
        }
        if (place.xFirmwareCtrl) {
            Write64(t.data(), FADT_X_FIRMWARE_CTRL, facs);
        }
        rig.firmware.PreinstallTable(t, "preinstalled");
    }
    // Protocols, fresh module state and an NVS area, as the entry leaves them.
    void Start() {
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        AllocateGlobalNvsArea(&Driver().NvsProtocol);
    }
    UINT32 Signature() {
        return Read32(rig.firmware.Memory().Map(facs, 64), FACS_HARDWARE_SIGNATURE);
    }

    Rig rig;
    UINT64 facs = 0;
};

TEST(EndOfDxe, SignatureIsTheCrcOfReadablePciIdsThenDsdtThenZeroes) {
    struct Case {
        std::vector<std::optional<uint32_t>> functions;
        std::vector<UINT32> signed_;
    };
    const UINT32 S = static_cast<UINT32>(X_DSDT);
    // The signed array has a slot for each PCI I/O handle and one for the DSDT address, so three
    // handles give 4 words or 16 bytes. A function whose ID cannot be read is skipped: the later
    // words move up and the last slot stays 0, but the size does not shrink.
    const Case cases[] = {
        {{P, Q, R}, {P, Q, R, S}},
        {{P, std::nullopt, R}, {P, R, S, 0}},
    };
    for (const Case& c : cases) {
        EndOfDxeBoard board;
        board.rig.firmware.SetPciIoFunctions(c.functions);
        board.AddFadt({});
        board.Start();
        OnEndOfDxe(nullptr, nullptr);
        EXPECT_EQ(board.Signature(), Crc32(c.signed_));
        EXPECT_TRUE(board.rig.trace.Has("CalculateCrc32 size=16"));
        // Handle buffer, array and FADT copy are all given back.
        EXPECT_EQ(board.rig.firmware.OutstandingPool().size(), 0u);
        EXPECT_EQ(board.rig.firmware.BadFrees(), 0u);
    }
}

TEST(EndOfDxe, FacsAndDsdtAreTakenFromTheFieldsTheFadtHolds) {
    struct Case {
        const char* what;
        FadtPlacement place;
        std::optional<UINT32> dsdt; // signed DSDT value, or no signature at all
    };
    const Case cases[] = {
        {"FIRMWARE_CTRL 0, X_FIRMWARE_CTRL set", {268, false, true}, static_cast<UINT32>(X_DSDT)},
        {"both 0", {268, false, false}, std::nullopt},
        {"ACPI 1.0 length, no X_DSDT", {132, true, false}, DSDT32},
        // The DSDT field is the table's last four bytes, or lies past its end: no signature.
        {"ends with the DSDT field", {FADT_DSDT + 4, true, false}, DSDT32},
        {"ends before the DSDT field", {FADT_DSDT + 3, true, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        EndOfDxeBoard board;
        board.rig.firmware.SetPciIoFunctions({P});
        board.AddFadt(c.place);
        board.Start();
        OnEndOfDxe(nullptr, nullptr);
        EXPECT_EQ(board.Signature(), c.dsdt ? Crc32({P, *c.dsdt}) : OLD_SIGNATURE) << c.what;
        EXPECT_EQ(board.rig.firmware.OutstandingPool().size(), 0u) << c.what;
    }
}

TEST(EndOfDxe, FirmwareCtrlThatNamesNoFacsIsNotWritten) {
    EndOfDxeBoard board;
    board.rig.firmware.SetPciIoFunctions({P});
    uint8_t* f = board.rig.firmware.Memory().Map(board.facs, 64);
    // The pointer still leads to mapped memory, so only a check of the table's own signature can
    // prevent the write.
    Write32(f, 0, FourCc("XXXX"));
    board.AddFadt({});
    board.Start();
    OnEndOfDxe(nullptr, nullptr);
    EXPECT_EQ(board.Signature(), OLD_SIGNATURE);
}

TEST(EndOfDxe, WithoutPciIoHandlesOrFadtTheSignatureStaysAndFlagsAreSet) {
    {
        EndOfDxeBoard board; // no PCI I/O handle at all
        board.rig.firmware.SetVariable("PNP0501_0_NV", SERIAL_PORT_VARIABLE_GUID, {1, 0, 0});
        board.AddFadt({});
        board.Start();
        OnEndOfDxe(nullptr, nullptr);
        EXPECT_TRUE(board.rig.trace.Has("LocateHandleBuffer pci_io -> NOT_FOUND"));
        EXPECT_EQ(board.Signature(), OLD_SIGNATURE);
        // The serial-port step does not depend on the signature step, which found no handle to
        // work with here.
        EXPECT_EQ(GlobalNvsArea()[NVS_SERIAL_PORT_A_ENABLED], 1);
    }
    {
        EndOfDxeBoard board; // functions but no FADT
        board.rig.firmware.SetPciIoFunctions({P, Q});
        board.Start();
        OnEndOfDxe(nullptr, nullptr);
        EXPECT_FALSE(board.rig.trace.Has("CalculateCrc32"));
        EXPECT_EQ(board.rig.firmware.OutstandingPool().size(), 0u);
    }
}

TEST(EndOfDxe, SerialPortFlagsFollowTheFirstByteOfEachVariable) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> data; // nullopt: variable missing
        UINTN nvsOffset;
        UINT8 flag;
    };
    // Any nonzero first byte becomes flag 1, so 2 and 7 both give 1, and later bytes are ignored.
    // Shorter data is accepted, but data beyond the variable's limit counts as missing: 4 bytes
    // are too many for the NV variables, while VV takes 9 and refuses 12.
    const Case cases[] = {
        {"PNP0501_0_NV", Bytes({0, 1, 1}), NVS_SERIAL_PORT_A_ENABLED, 0},
        {"PNP0501_0_NV", Bytes({2, 0, 0}), NVS_SERIAL_PORT_A_ENABLED, 1},
        {"PNP0510_1_NV", Bytes({1}), NVS_SERIAL_PORT_B_ENABLED, 1},
        {"PNP0510_1_NV", Bytes({1, 0, 0, 0}), NVS_SERIAL_PORT_B_ENABLED, 0}, // larger than 3
        {"PNP0501_0_VV", Bytes({7, 0, 0, 0, 0, 0, 0, 0, 0}), NVS_SERIAL_PORT_A_VISIBLE, 1},
        {"PNP0501_0_VV", std::vector<uint8_t>(12, 1), NVS_SERIAL_PORT_A_VISIBLE, 0},
        {"PNP0501_0_VV", std::nullopt, NVS_SERIAL_PORT_A_VISIBLE, 0},
    };
    for (const Case& c : cases) {
        EndOfDxeBoard board;
        if (c.data) {
            board.rig.firmware.SetVariable(c.name, SERIAL_PORT_VARIABLE_GUID, *c.data);
        }
        board.Start();
        // With this value in place, an expected flag of 0 proves that the handler wrote it instead
        // of skipping the byte.
        GlobalNvsArea()[c.nvsOffset] = 0xAA; // what the start-up fill left there
        OnEndOfDxe(nullptr, nullptr);
        EXPECT_EQ(GlobalNvsArea()[c.nvsOffset], c.flag) << c.name << " case flag " << int(c.flag);
    }
}

TEST(EndOfDxe, RunsOnceFromTheEventGroupAndClosesItsEvent) {
    EndOfDxeBoard board;
    // The entry returns early without a HOB list, and then no event would exist to signal.
    board.rig.firmware.SetHobList(model::HobListBuilder().End());
    board.rig.firmware.SetPciIoFunctions({P});
    board.AddFadt({});
    board.rig.firmware.InstallPlatformProtocols();
    ASSERT_EQ(board.rig.RunEntry(), EFI_SUCCESS);
    board.rig.SignalEndOfDxe();
    board.rig.SignalEndOfDxe();
    EXPECT_EQ(board.rig.firmware.OpenEvents(), 0u);
    EXPECT_EQ(board.rig.trace.Count("CloseEvent"), 1u);
    // The handler also runs the FADT update, so the single reinstall shows that the second signal
    // repeated none of the work.
    EXPECT_EQ(board.rig.trace.Count("AcpiTable.Install FACP"), 1u);
    EXPECT_EQ(board.rig.trace.Count("CalculateCrc32"), 1u);
    EXPECT_EQ(board.Signature(), Crc32({P, static_cast<UINT32>(X_DSDT)}));
}

} // namespace
