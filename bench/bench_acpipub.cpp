// Benchmarks of the driver's boot-time cost.
//
//   acpipub_bench --scan [ROUNDS] [--tables LABEL=FOLDER]...
//                                          the rename scan against its yardsticks and the
//                                          memory reads per size class, on generated tables and
//                                          on the real tables of each folder
//                                          (bench/scan_comparison.cpp)
//   acpipub_bench --startup-once [LENGTH]  one start-up and nothing else, for counting
//                                          instructions under callgrind: the default board with
//                                          its DSDT grown to LENGTH bytes (0 or none: as it is);
//                                          prints the DSDT's length
//   acpipub_bench [benchmark flags]        the start-up's wall-clock time (Google Benchmark)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/scan_comparison.h"
#include "bench/startup_board.h"

namespace {

int RunScan(int argc, char** argv) {
    int rounds = 10;
    int at = 0;
    if (at < argc && std::strncmp(argv[at], "--", 2) != 0) {
        rounds = std::atoi(argv[at++]);
    }
    std::vector<std::pair<std::string, std::string>> folders;
    for (; at < argc; ++at) {
        const char* equals = at + 1 < argc ? std::strchr(argv[at + 1], '=') : nullptr;
        if (std::strcmp(argv[at], "--tables") != 0 || equals == nullptr) {
            std::fprintf(stderr,
                         "acpipub_bench: --scan takes [ROUNDS] [--tables LABEL=FOLDER]...,"
                         " not %s\n",
                         argv[at]);
            return 2;
        }
        ++at;
        folders.emplace_back(std::string(argv[at], static_cast<size_t>(equals - argv[at])),
                             std::string(equals + 1));
    }
    if (rounds < 1) {
        std::fprintf(stderr, "acpipub_bench: --scan wants a number of rounds of at least 1\n");
        return 2;
    }
    try {
        return bench::RunScanComparison(static_cast<unsigned>(rounds), folders);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "acpipub_bench: %s\n", error.what());
        return 1;
    }
}

int RunStartUpOnce(size_t length) {
    const model::Board board = bench::DefaultBoardWithDsdt(length);
    bench::StartUpRig rig(board);
    EFI_STATUS status = rig.Run();
    std::printf("dsdt_length %zu status 0x%llx\n", bench::DsdtLength(board),
                static_cast<unsigned long long>(status));
    return status == 0 ? 0 : 1;
}

void BM_StartUp(benchmark::State& state) {
    const model::Board board = bench::DefaultBoardWithDsdt(static_cast<size_t>(state.range(0)));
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StartUp)->Arg(56 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--scan") == 0) {
        return RunScan(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--startup-once") == 0) {
        return RunStartUpOnce(argc >= 3 ? std::strtoull(argv[2], nullptr, 0) : 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
