// Benchmarks of the driver's boot-time cost.
//
//   acpipub_bench --scan [ROUNDS]          the rename scan against its two yardsticks and a
//                                          memory read, interleaved (see ScanComparison)
//   acpipub_bench --startup-once [LENGTH]  one start-up and nothing else, for counting
//                                          instructions under callgrind: the default board with
//                                          its DSDT grown to LENGTH bytes (0 or none: as it is);
//                                          prints the DSDT's length
//   acpipub_bench [benchmark flags]        the start-up's wall-clock time (Google Benchmark)
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/scalar_rename_scan.h"
#include "bench/startup_board.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/module/module_state.h"
#include "tests/aml_generator.h"
#include "tests/rename_scan_reference.h"

namespace {

// Every rule the switches allow hidden: all cooling objects and the processors' "_DEP". This
// gives the filter its widest plan: three conditions on "_" names, and the "CPU" and "GNVS"
// terms beside them.
void ConfigureEverythingHidden() {
    ResetModuleState();
    Driver().NvsProtocol.Area = 0x7DFFB000;
    for (UINTN offset : {0x2C5, 0x2C6, 0x2C7, 0x15}) {
        Module().Config.SystemConfig[offset] = 0;
    }
}

// A memory read as fast as plain SSE2 code goes: four 2-lane sums of 64-bit words.
uint64_t ReadSum(const uint8_t* bytes, size_t length) {
    __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
    size_t at = 0;
    for (; at + 64 <= length; at += 64) {
        for (int lane = 0; lane < 4; ++lane) {
            sum[lane] = _mm_add_epi64(
                sum[lane], _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at) + lane));
        }
    }
    __m128i all = _mm_add_epi64(_mm_add_epi64(sum[0], sum[1]), _mm_add_epi64(sum[2], sum[3]));
    uint64_t total = static_cast<uint64_t>(_mm_cvtsi128_si64(all)) +
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
    for (; at < length; ++at) {
        total += bytes[at];
    }
    return total;
}

enum Kernel { FAST, EVERY_RULE, SCALAR, READ, KERNELS };
const char* const KERNEL_NAMES[KERNELS] = {"fast", "every-rule", "scalar", "read"};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The fast scan, the every-rule scan, the scalar scan and the SSE2 read, taken in turn on the
// same tables in one run: SEEDS generated tables of one size, and in each round every table once,
// the four kernels in an order that rotates from one table to the next. Each kernel gets a fresh
// copy of the table (not timed), so that no scan finds the marks of an earlier one, and a scan
// meets a table it last saw three scans of other tables ago, too long for the branch predictor
// to have learnt its candidates. Every figure is the median over the samples of a ratio of two
// times taken side by side; the scans' outputs are compared on every sample.
struct ScanFigures {
    double megabytesPerSecond[KERNELS];
    double overEveryRule, overScalar, ofRead;
};

constexpr unsigned SEEDS = 8;

ScanFigures CompareScans(size_t length, unsigned rounds) {
    ConfigureEverythingHidden();
    std::vector<std::vector<uint8_t>> tables;
    for (unsigned seed = 0; seed < SEEDS; ++seed) {
        tables.push_back(
            aml_generator::Generate(length, 1000 + seed, aml_generator::Mix::Realistic));
    }
    std::vector<uint8_t> work[KERNELS];
    for (std::vector<uint8_t>& buffer : work) {
        buffer.resize(length);
    }
    bench::ScalarRenameScan scalar;
    volatile uint64_t sink = 0;
    std::vector<double> seconds[KERNELS];
    std::vector<double> overEveryRule, overScalar, ofRead;
    for (unsigned round = 0; round < rounds; ++round) {
        for (unsigned t = 0; t < SEEDS; ++t) {
            double taken[KERNELS];
            for (unsigned k = 0; k < KERNELS; ++k) {
                unsigned kernel = (k + t + round) % KERNELS;
                UINT8* table = work[kernel].data();
                std::memcpy(table, tables[t].data(), length);
                auto start = std::chrono::steady_clock::now();
                switch (kernel) {
                case FAST:
                    ApplyRenameRules(table, DSDT_RENAME_RULES);
                    break;
                case EVERY_RULE:
                    rename_reference::ApplyRenameRulesPlain(table, DSDT_RENAME_RULES);
                    break;
                case SCALAR:
                    scalar.Run(table, DSDT_RENAME_RULES);
                    break;
                default:
                    sink = sink + ReadSum(table, length);
                    break;
                }
                auto stop = std::chrono::steady_clock::now();
                taken[kernel] = std::chrono::duration<double>(stop - start).count();
            }
            if (work[FAST] != work[EVERY_RULE] || work[FAST] != work[SCALAR]) {
                std::fprintf(stderr, "acpipub_bench: the scans disagree on table %u\n", t);
                std::exit(1);
            }
            for (unsigned kernel = 0; kernel < KERNELS; ++kernel) {
                seconds[kernel].push_back(taken[kernel]);
            }
            overEveryRule.push_back(taken[EVERY_RULE] / taken[FAST]);
            overScalar.push_back(taken[SCALAR] / taken[FAST]);
            ofRead.push_back(taken[READ] / taken[FAST]);
        }
    }
    ResetModuleState();
    ScanFigures figures;
    for (unsigned kernel = 0; kernel < KERNELS; ++kernel) {
        figures.megabytesPerSecond[kernel] = length / Median(seconds[kernel]) / 1e6;
    }
    figures.overEveryRule = Median(overEveryRule);
    figures.overScalar = Median(overScalar);
    figures.ofRead = Median(ofRead);
    return figures;
}

int RunScanComparison(unsigned rounds) {
    std::printf("rename scan, DSDT rules with everything hidden, %u generated tables per size,"
                " medians of %u samples (56 KiB: %u)\n",
                SEEDS, SEEDS * rounds, 4 * SEEDS * rounds);
    std::printf("%-8s", "table");
    for (const char* name : KERNEL_NAMES) {
        std::printf(" %11s", (std::string(name) + " MB/s").c_str());
    }
    std::printf(" %11s %9s %10s\n", "×every-rule", "×scalar", "% of read");
    ScanFigures last{};
    for (size_t kib : {56, 512}) {
        last = CompareScans(kib * 1024, kib < 100 ? rounds * 4 : rounds);
        std::printf("%-8s", (std::to_string(kib) + " KiB").c_str());
        for (double rate : last.megabytesPerSecond) {
            std::printf(" %11.0f", rate);
        }
        std::printf(" %11.1f %9.1f %9.1f%%\n", last.overEveryRule, last.overScalar,
                    100 * last.ofRead);
    }
    // For scripts/bench: the figures of the 512 KiB tables.
    std::printf("scan-512 %.1f %.1f %.1f\n", last.overEveryRule, last.overScalar,
                100 * last.ofRead);
    return 0;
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
        int rounds = argc >= 3 ? std::atoi(argv[2]) : 10;
        if (rounds < 1) {
            std::fprintf(stderr, "acpipub_bench: --scan wants a number of rounds of at least 1\n");
            return 2;
        }
        return RunScanComparison(static_cast<unsigned>(rounds));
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
