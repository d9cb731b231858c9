#include "sim/asl_diff.h"

#include <fstream>
#include <sstream>

#include "sim/acpica_tool.h"

namespace sim {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> DisassembledAsl(const std::vector<uint8_t>& table) {
    TemporaryFolder folder("disassembly");
    std::ofstream(folder.Path() / "table.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()),
               static_cast<std::streamsize>(table.size()));
    ToolRun run = RunAcpicaTool({"iasl", "-d", "table.dat"}, folder.Path(),
                                ToolBoundsFrom("ACPIPUB_IASL_SECONDS"));
    std::ifstream in(folder.Path() / "table.dsl");
    if (run.end != ToolRun::End::Exited || run.exitStatus != 0 || !in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (header) {
            header = line.rfind("DefinitionBlock", 0) != 0;
            if (header) {
                continue;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

enum class Edit { Same, OnlyA, OnlyB };
struct Step {
    Edit edit;
    size_t a, b; // line index in A (Same, OnlyA) and in B (Same, OnlyB)
};

// The shortest edit script between the two (E. Myers, "An O(ND) difference algorithm and its
// variations", 1986), over the lines between the common head and tail; nullopt past maxEdits.
std::optional<std::vector<Step>> EditScript(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b, size_t maxEdits) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    long n = static_cast<long>(a.size() - head - tail),
         m = static_cast<long>(b.size() - head - tail);
    auto A = [&](long i) -> const std::string& { return a[head + static_cast<size_t>(i)]; };
    auto B = [&](long j) -> const std::string& { return b[head + static_cast<size_t>(j)]; };
    // x reached on diagonal k after d edits, for every d: v[d][k + d].
    std::vector<std::vector<long>> v;
    long found = -1;
    for (long d = 0; d <= n + m && found < 0; ++d) {
        if (static_cast<size_t>(d) > maxEdits) {
            return std::nullopt;
        }
        std::vector<long> row(static_cast<size_t>(2 * d + 1));
        for (long k = -d; k <= d; k += 2) {
            auto prev = [&](long kk) { return v.back()[static_cast<size_t>(kk + d - 1)]; };
            long x = d == 0                                               ? 0
                     : (k == -d || (k != d && prev(k - 1) < prev(k + 1))) ? prev(k + 1)
                                                                          : prev(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && A(x) == B(y)) {
                ++x;
                ++y;
            }
            row[static_cast<size_t>(k + d)] = x;
            if (x >= n && y >= m) {
                found = d;
            }
        }
        v.push_back(std::move(row));
    }
    std::vector<Step> middle;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        long k = x - y;
        auto prev = [&](long kk) {
            return v[static_cast<size_t>(d - 1)][static_cast<size_t>(kk + d - 1)];
        };
        bool down = k == -d || (k != d && prev(k - 1) < prev(k + 1));
        long pk = down ? k + 1 : k - 1;
        long px = prev(pk), py = px - pk;
        while (x > (down ? px : px + 1) && y > (down ? py + 1 : py)) {
            middle.push_back({Edit::Same, static_cast<size_t>(--x), static_cast<size_t>(--y)});
        }
        if (down) {
            middle.push_back({Edit::OnlyB, 0, static_cast<size_t>(--y)});
        } else {
            middle.push_back({Edit::OnlyA, static_cast<size_t>(--x), 0});
        }
    }
    while (x > 0 && y > 0) {
        middle.push_back({Edit::Same, static_cast<size_t>(--x), static_cast<size_t>(--y)});
    }
    std::vector<Step> steps;
    for (size_t i = 0; i < head; ++i) {
        steps.push_back({Edit::Same, i, i});
    }
    for (auto it = middle.rbegin(); it != middle.rend(); ++it) {
        steps.push_back({it->edit, it->a + head, it->b + head});
    }
    for (size_t i = 0; i < tail; ++i) {
        steps.push_back({Edit::Same, a.size() - tail + i, b.size() - tail + i});
    }
    return steps;
}

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A line without the comment iasl -d adds after a reserved name ("// _STA: Status"), which a
// hidden one does not get.
std::string Code(const std::string& line) {
    size_t comment = line.find("  // ");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

// The names the rename scan changed between "_XYZ" and "XXYZ" from line a to line b: "hidden
// in A: _EJ0 as XEJ0", "hidden in B: _DEP as XDEP".
std::string HiddenNames(const std::string& lineA, const std::string& lineB) {
    std::string a = Code(lineA), b = Code(lineB);
    if (a.size() != b.size()) {
        return "";
    }
    std::string names;
    for (size_t i = 0; i + 4 <= a.size(); ++i) {
        bool whole = (i == 0 || !NameChar(a[i - 1])) && (i + 4 == a.size() || !NameChar(a[i + 4]));
        bool renamed = (a[i] == 'X' && b[i] == '_') || (a[i] == '_' && b[i] == 'X');
        if (whole && renamed && a.compare(i + 1, 3, b, i + 1, 3) == 0 && NameChar(a[i + 1]) &&
            NameChar(a[i + 2]) && NameChar(a[i + 3])) {
            bool inA = a[i] == 'X';
            names += (names.empty() ? "" : ", ") +
                     std::string(inA ? "hidden in A: " : "hidden in B: ") +
                     (inA ? b : a).substr(i, 4) + " as " + (inA ? a : b).substr(i, 4);
        }
    }
    return names;
}

} // namespace

std::string AslChanges(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       size_t context) {
    constexpr size_t MAX_EDITS = 4000;
    std::optional<std::vector<Step>> steps = EditScript(a, b, MAX_EDITS);
    if (!steps) {
        return "    the ASL differs in more than " + std::to_string(MAX_EDITS) + " lines (A " +
               std::to_string(a.size()) + " lines, B " + std::to_string(b.size()) +
               "); diff --bytes compares the bytes\n";
    }
    // The lines within context of a change are shown; a run of them is one hunk.
    std::vector<bool> shown(steps->size(), false);
    for (size_t i = 0; i < steps->size(); ++i) {
        if ((*steps)[i].edit != Edit::Same) {
            size_t from = i >= context ? i - context : 0;
            for (size_t j = from; j <= i + context && j < steps->size(); ++j) {
                shown[j] = true;
            }
        }
    }
    std::string text;
    for (size_t i = 0; i < steps->size();) {
        if (!shown[i]) {
            ++i;
            continue;
        }
        size_t lineA = 0, lineB = 0;
        // A hunk's first line numbers: of the first line of each side that it shows.
        for (size_t j = i; j < steps->size() && shown[j]; ++j) {
            if ((*steps)[j].edit != Edit::OnlyB) {
                lineA = (*steps)[j].a;
                break;
            }
        }
        for (size_t j = i; j < steps->size() && shown[j]; ++j) {
            if ((*steps)[j].edit != Edit::OnlyA) {
                lineB = (*steps)[j].b;
                break;
            }
        }
        text += "    @@ A line " + std::to_string(lineA + 1) + ", B line " +
                std::to_string(lineB + 1) + " @@\n";
        while (i < steps->size() && shown[i]) {
            // A block of changes: its lines of A, then its lines of B, the k-th of each compared
            // for hidden names.
            std::vector<size_t> onlyA, onlyB;
            while (i < steps->size() && shown[i] && (*steps)[i].edit != Edit::Same) {
                ((*steps)[i].edit == Edit::OnlyA ? onlyA : onlyB)
                    .push_back((*steps)[i].edit == Edit::OnlyA ? (*steps)[i].a : (*steps)[i].b);
                ++i;
            }
            for (size_t k : onlyA) {
                text += "    - " + a[k] + "\n";
            }
            for (size_t k = 0; k < onlyB.size(); ++k) {
                std::string hidden = k < onlyA.size() ? HiddenNames(a[onlyA[k]], b[onlyB[k]]) : "";
                text +=
                    "    + " + b[onlyB[k]] + (hidden.empty() ? "" : "  [" + hidden + "]") + "\n";
            }
            if (i < steps->size() && shown[i] && (*steps)[i].edit == Edit::Same) {
                text += "      " + a[(*steps)[i].a] + "\n";
                ++i;
            }
        }
    }
    return text;
}

} // namespace sim
