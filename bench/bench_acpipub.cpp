// Benchmarks of the driver's boot-time cost: the AML rename scan against the plain scan, and the
// whole start-up on the default board with a 512 KiB DSDT.
//
//   acpipub_bench [benchmark flags]   the benchmarks
//   acpipub_bench --startup-once      one start-up and nothing else, for counting instructions
//                                     under callgrind; prints the DSDT length
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/startup_board.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/driver_state.h"
#include "tests/aml_generator.h"
#include "tests/rename_scan_reference.h"

namespace {

constexpr size_t STARTUP_DSDT_LENGTH = 512 * 1024;

// Every rule the switches allow hidden: all cooling objects and the processors' "_DEP". This
// gives the filter its widest shape: three conditions on "_" names, and the "CPU" and "GNVS"
// terms beside them.
void ConfigureEverythingHidden() {
    ResetModuleState();
    Driver().NvsProtocol.Area = 0x7DFFB000;
    for (UINTN offset : {0x2C5, 0x2C6, 0x2C7, 0x15}) {
        Module().Config.SystemConfig[offset] = 0;
    }
}

template <void (*Scan)(UINT8*, const RenameRuleTable&)> void RunScan(benchmark::State& state) {
    ConfigureEverythingHidden();
    const std::vector<uint8_t> stored = aml_generator::Generate(static_cast<size_t>(state.range(0)),
                                                                7, aml_generator::Mix::Realistic);
    std::vector<uint8_t> table = stored;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(table.data(), stored.data(), stored.size());
        state.ResumeTiming();
        Scan(table.data(), DSDT_RENAME_RULES);
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stored.size()));
    ResetModuleState();
}

void FastScan(UINT8* table, const RenameRuleTable& rules) {
    ApplyRenameRules(table, rules);
}
void PlainScan(UINT8* table, const RenameRuleTable& rules) {
    rename_reference::ApplyRenameRulesPlain(table, rules);
}

void BM_RenameScanFast(benchmark::State& state) {
    RunScan<FastScan>(state);
}
void BM_RenameScanPlain(benchmark::State& state) {
    RunScan<PlainScan>(state);
}

BENCHMARK(BM_RenameScanFast)->Arg(64 << 10)->Arg(512 << 10)->Arg(2 << 20);
BENCHMARK(BM_RenameScanPlain)->Arg(64 << 10)->Arg(512 << 10)->Arg(2 << 20);

void BM_StartUp(benchmark::State& state) {
    const model::Board board = bench::DefaultBoardWithDsdt(STARTUP_DSDT_LENGTH);
    for (auto _ : state) {
        // Setting up the models (the board's tables preinstalled) is not part of the start-up.
        state.PauseTiming();
        auto rig = std::make_unique<bench::StartUpRig>(board);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig->Run());
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(STARTUP_DSDT_LENGTH));
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--startup-once") == 0) {
        const model::Board board = bench::DefaultBoardWithDsdt(STARTUP_DSDT_LENGTH);
        bench::StartUpRig rig(board);
        EFI_STATUS status = rig.Run();
        std::printf("dsdt_length %zu status 0x%llx\n", STARTUP_DSDT_LENGTH,
                    static_cast<unsigned long long>(status));
        return status == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
