// The processor order from any set of processors the MP services may report (more than the
// eight the order holds, any boot index, any package, core and thread), written into a MADT of
// any structures. The MADT buffer ends exactly at its Length, as the patcher hands it over.
//
// Input: u8 processor count, u8 boot index, u8 count handed to the rewrite (0: the MP count),
// then 8 bytes per processor (u32 APIC id, u8 package, u8 core, u8 thread, u8 enabled), then the
// MADT image.
#include <algorithm>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "fuzz/fuzz_support.h"

using fuzzing::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    size_t count = input.U8() % 24;
    size_t bootIndex = input.U8();
    size_t rewriteCount = input.U8();
    std::vector<model::FirmwareModel::Processor> processors;
    for (size_t i = 0; i < count; ++i) {
        model::FirmwareModel::Processor p;
        p.apicId = input.U32();
        p.package = input.U8();
        p.core = input.U8();
        p.thread = input.U8();
        p.enabled = (input.U8() & 1) != 0;
        processors.push_back(p);
    }
    std::vector<uint8_t> madt = input.Rest();
    if (madt.size() < ACPI_HEADER_SIZE) {
        madt.resize(ACPI_HEADER_SIZE, 0);
    }
    uint32_t length = Read32(madt.data(), ACPI_HEADER_LENGTH);
    if (length < ACPI_HEADER_SIZE || length > madt.size()) {
        length = static_cast<uint32_t>(madt.size()); // the patcher hands over whole tables only
        Write32(madt.data(), ACPI_HEADER_LENGTH, length);
    }
    madt.resize(length);
    std::vector<uint8_t> header(madt.begin(),
                                madt.begin() + std::min<size_t>(MADT_FIRST_STRUCTURE, madt.size()));

    fuzzing::FuzzRig rig;
    rig.firmware.SetProcessors(processors, bootIndex);
    rig.firmware.InstallPlatformProtocols();
    rig.Attach();
    void* mp = nullptr;
    rig.firmware.LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, &mp);
    UINTN numberOfProcessors = 1;
    UINTN enabled = 0;
    rig.firmware.MpGetNumberOfProcessors(mp, &numberOfProcessors, &enabled);
    BuildProcessorOrder(mp, numberOfProcessors);
    RewriteMadtLocalApics(MutableByteView(madt.data(), madt.size()),
                          rewriteCount == 0 ? numberOfProcessors : rewriteCount);
    // A second MADT runs the whole ordering again over the same arrays.
    BuildProcessorOrder(mp, numberOfProcessors);
    RewriteMadtLocalApics(MutableByteView(madt.data(), madt.size()), numberOfProcessors);

    if (!std::equal(header.begin(), header.end(), madt.begin())) {
        fuzzing::Finding("the MADT rewrite changed the header or the interrupt controller fields");
    }
    rig.CheckPool();
    return 0;
}
