// The rename scan with the DSDT rules, called as the installed DSDT's patch calls it, in each of
// its two filter forms: the exact one (everything hidden, the processor windows open: the widest
// plan) and the loose one (the default board's switches, read from its own start-up). It is
// timed on generated tables of each size class and on the real tables given, beside the every-
// rule scan, the competent scalar scan and the SSE2 read (and the AVX2 read where the processor
// has it, reported beside).
//
// In one round every table of every row is taken in an order shuffled anew, a small table as many
// times as make its row about ROW_BYTES, so that a scan seldom meets a table it has just seen and
// the branch predictor has not learnt its candidates. For each table the kernels run in an order
// that rotates, each on a fresh copy (not timed), so that no scan finds the marks of another and
// each finds the table in the cache as the copy left it; the scans' outputs are compared every
// time. Every figure is the median over the samples of a ratio of two times taken side by side,
// with the 25th and 75th percentiles as its spread.
#include "bench/scan_comparison.h"

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "bench/read_baselines.h"
#include "bench/scalar_rename_scan.h"
#include "bench/scan_tables.h"
#include "bench/startup_board.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/module/module_state.h"
#include "tests/aml_generator.h"
#include "tests/rename_scan_reference.h"

namespace bench {

namespace {

constexpr UINT16 SWITCHES[] = {0x2C5, 0x2C6, 0x2C7, 0x15}; // the DSDT rules' gate bytes
constexpr size_t ROW_BYTES = 512 * 1024;
constexpr unsigned GENERATED_PER_CLASS = 8;
constexpr unsigned READ_REPEATS = 4; // a read is short next to the clock's resolution

struct Form {
    const char* name;
    const char* switchesFrom;
    UINT8 values[4];
};

// The default board's gate bytes as its start-up's setup import leaves them.
Form DefaultBoardForm() {
    Form form{"loose", "default board", {}};
    StartUpRig rig(DefaultBoardWithDsdt(0));
    rig.Run();
    for (size_t i = 0; i < 4; ++i) {
        form.values[i] = Module().Config.SystemConfig[SWITCHES[i]];
    }
    return form;
}

void UseSwitches(const Form& form) {
    ResetModuleState();
    Driver().NvsProtocol.Area = 0x7DFFB000;
    for (size_t i = 0; i < 4; ++i) {
        Module().Config.SystemConfig[SWITCHES[i]] = form.values[i];
    }
}

enum Kernel { FAST, EVERY_RULE, SCALAR, SSE2_READ, AVX2_READ, KERNELS };

// Time-stamp counter ticks, fenced so that the work between two reads stays between them.
inline uint64_t Ticks() {
    _mm_lfence();
    uint64_t ticks = __rdtsc();
    _mm_lfence();
    return ticks;
}

double TicksPerSecond() {
    auto start = std::chrono::steady_clock::now();
    uint64_t first = Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t last = Ticks();
    std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return static_cast<double>(last - first) / taken.count();
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    double at = q * static_cast<double>(values.size() - 1);
    size_t low = static_cast<size_t>(at);
    size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

struct Spread {
    double median, low, high;
};
Spread SpreadOf(const std::vector<double>& values) {
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

struct RowSamples {
    std::vector<double> bytesPerTick[KERNELS];
    std::vector<double> overEveryRule, overScalar, ofSse2, ofAvx2;
};

class Comparison {
public:
    Comparison(std::vector<TableRow> rows, unsigned rounds)
        : rows_(std::move(rows)), rounds_(rounds), avx2_(bench::HasAvx2()) {
        size_t longest = 0;
        for (const TableRow& row : rows_) {
            for (const std::vector<uint8_t>& table : row.tables) {
                longest = std::max(longest, table.size());
            }
        }
        for (std::vector<uint8_t>& buffer : work_) {
            buffer.resize(longest);
        }
        overhead_ = TimerOverhead();
    }

    std::vector<RowSamples> Run(const Form& form) {
        UseSwitches(form);
        std::vector<RowSamples> samples(rows_.size());
        aml_generator::Random shuffle(2027);
        for (unsigned round = 0; round < rounds_; ++round) {
            std::vector<std::pair<size_t, size_t>> order;
            for (size_t r = 0; r < rows_.size(); ++r) {
                size_t repeats = std::max<size_t>(1, ROW_BYTES / rows_[r].Bytes());
                for (size_t n = 0; n < repeats; ++n) {
                    for (size_t t = 0; t < rows_[r].tables.size(); ++t) {
                        order.emplace_back(r, t);
                    }
                }
            }
            for (size_t i = order.size(); i > 1; --i) {
                std::swap(order[i - 1], order[shuffle.Below(i)]);
            }
            for (size_t i = 0; i < order.size(); ++i) {
                Sample(rows_[order[i].first].tables[order[i].second], i + round,
                       samples[order[i].first]);
            }
        }
        ResetModuleState();
        return samples;
    }

    bool HasAvx2() const { return avx2_; }

private:
    uint64_t TimerOverhead() {
        std::vector<double> empty;
        for (int i = 0; i < 1000; ++i) {
            uint64_t start = Ticks();
            empty.push_back(static_cast<double>(Ticks() - start));
        }
        return static_cast<uint64_t>(Quantile(empty, 0.5));
    }

    double Time(unsigned kernel, const std::vector<uint8_t>& table) {
        UINT8* copy = work_[kernel].data();
        std::memcpy(copy, table.data(), table.size());
        uint64_t start = Ticks();
        switch (kernel) {
        case FAST:
            ApplyRenameRules(WholeTable(MutableByteView(copy, table.size())), DSDT_RENAME_RULES);
            break;
        case EVERY_RULE:
            rename_reference::ApplyRenameRulesPlain(copy, DSDT_RENAME_RULES);
            break;
        case SCALAR:
            scalar_.Run(copy, DSDT_RENAME_RULES);
            break;
        case SSE2_READ:
            for (unsigned n = 0; n < READ_REPEATS; ++n) {
                sink_ = sink_ + ReadSse2(copy, table.size());
            }
            break;
        default:
            for (unsigned n = 0; n < READ_REPEATS; ++n) {
                sink_ = sink_ + ReadAvx2(copy, table.size());
            }
            break;
        }
        uint64_t taken = Ticks() - start;
        taken = taken > overhead_ ? taken - overhead_ : 1;
        return static_cast<double>(taken) / (kernel >= SSE2_READ ? READ_REPEATS : 1);
    }

    void Sample(const std::vector<uint8_t>& table, size_t turn, RowSamples& into) {
        unsigned kernels = avx2_ ? KERNELS : AVX2_READ;
        double taken[KERNELS] = {};
        for (unsigned k = 0; k < kernels; ++k) {
            unsigned kernel = static_cast<unsigned>((k + turn) % kernels);
            taken[kernel] = Time(kernel, table);
        }
        size_t length = table.size();
        if (!std::equal(work_[FAST].begin(), work_[FAST].begin() + length,
                        work_[EVERY_RULE].begin()) ||
            !std::equal(work_[FAST].begin(), work_[FAST].begin() + length, work_[SCALAR].begin())) {
            throw std::runtime_error("the scans disagree on a table");
        }
        for (unsigned kernel = 0; kernel < kernels; ++kernel) {
            into.bytesPerTick[kernel].push_back(static_cast<double>(length) / taken[kernel]);
        }
        into.overEveryRule.push_back(taken[EVERY_RULE] / taken[FAST]);
        into.overScalar.push_back(taken[SCALAR] / taken[FAST]);
        into.ofSse2.push_back(taken[SSE2_READ] / taken[FAST]);
        if (avx2_) {
            into.ofAvx2.push_back(taken[AVX2_READ] / taken[FAST]);
        }
    }

    std::vector<TableRow> rows_;
    unsigned rounds_;
    bool avx2_;
    uint64_t overhead_ = 0;
    std::vector<uint8_t> work_[KERNELS];
    ScalarRenameScan scalar_;
    volatile uint64_t sink_ = 0;
};

std::string RowName(const TableRow& row) {
    return row.source + " " + row.kind + (row.tables.size() > 1 ? "s" : "");
}

void PrintDensities(const std::vector<TableRow>& rows, const Form& form) {
    std::printf("filter candidates, %s form (%s):\n", form.name, form.switchesFrom);
    UseSwitches(form);
    for (const TableRow& row : rows) {
        CandidateDensity density;
        for (const std::vector<uint8_t>& table : row.tables) {
            density.Add(table, DSDT_RENAME_RULES);
        }
        std::printf("  %-28s %-10s one in %5.0f bytes, %4.1f%% of blocks hold one, %4.1f%% reach "
                    "the full check\n",
                    RowName(row).c_str(), SizeClassName(row.sizeClass),
                    density.candidates ? static_cast<double>(density.bytes) / density.candidates
                                       : 0.0,
                    100.0 * density.blocksWithOne / density.blocks,
                    100.0 * density.blocksChecked / density.blocks);
    }
    ResetModuleState();
}

void PrintRatio(const std::vector<double>& values, double scale, const char* format) {
    if (values.empty()) {
        std::printf(" %17s", "-");
        return;
    }
    Spread spread = SpreadOf(values);
    char text[64];
    std::snprintf(text, sizeof text, format, scale * spread.median, scale * spread.low,
                  scale * spread.high);
    std::printf(" %17s", text);
}

} // namespace

int RunScanComparison(unsigned rounds,
                      const std::vector<std::pair<std::string, std::string>>& folders) {
    std::vector<TableRow> rows = GeneratedRows(GENERATED_PER_CLASS);
    for (const auto& [label, folder] : folders) {
        std::vector<TableRow> real = RealRows(label, folder);
        if (real.empty()) {
            std::fprintf(stderr, "acpipub_bench: no DSDT or SSDT in %s (%s)\n", folder.c_str(),
                         label.c_str());
            return 2;
        }
        rows.insert(rows.end(), real.begin(), real.end());
    }
    const Form forms[] = {{"exact", "everything hidden", {0, 0, 0, 0}}, DefaultBoardForm()};
    for (const Form& form : forms) {
        PrintDensities(rows, form);
    }
    double ticksPerMicrosecond = TicksPerSecond() / 1e6;
    Comparison comparison(rows, rounds);
    std::printf("rename scan, DSDT rules; median of in-run ratios of times [25th-75th "
                "percentile], %u rounds\n",
                rounds);
    std::printf("%-6s %-28s %-10s %6s %7s %9s %9s %9s %17s %17s %17s %17s\n", "form", "tables",
                "class", "count", "KiB", "fast MB/s", "scal MB/s", "SSE2 MB/s", "x every-rule",
                "x scalar", "% of SSE2 read", "% of AVX2 read");
    Spread line{};
    Spread lineEvery{};
    Spread lineRead{};
    for (const Form& form : forms) {
        std::vector<RowSamples> samples = comparison.Run(form);
        for (size_t r = 0; r < rows.size(); ++r) {
            const TableRow& row = rows[r];
            const RowSamples& s = samples[r];
            std::printf("%-6s %-28s %-10s %6zu %7.1f", form.name, RowName(row).c_str(),
                        SizeClassName(row.sizeClass), row.tables.size(), row.Bytes() / 1024.0);
            for (unsigned kernel : {FAST, SCALAR, SSE2_READ}) {
                std::printf(" %9.0f",
                            SpreadOf(s.bytesPerTick[kernel]).median * ticksPerMicrosecond);
            }
            PrintRatio(s.overEveryRule, 1, "%.1f [%.1f-%.1f]");
            PrintRatio(s.overScalar, 1, "%.1f [%.1f-%.1f]");
            PrintRatio(s.ofSse2, 100, "%.1f [%.1f-%.1f]");
            PrintRatio(s.ofAvx2, 100, "%.1f [%.1f-%.1f]");
            std::printf("\n");
            if (&form == &forms[1] && row.source == "generated" && row.sizeClass == FROM_64K) {
                lineEvery = SpreadOf(s.overEveryRule);
                line = SpreadOf(s.overScalar);
                lineRead = SpreadOf(s.ofSse2);
            }
        }
    }
    if (!comparison.HasAvx2()) {
        std::printf("(this processor has no AVX2: no AVX2 read)\n");
    }
    // For scripts/bench: the generated 64-256 KiB tables in the default board's form.
    std::printf("scan-line %.1f %.1f %.1f\n", lineEvery.median, line.median, 100 * lineRead.median);
    return 0;
}

} // namespace bench
