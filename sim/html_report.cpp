#include "sim/html_report.h"

#include "sim/output_targets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"

namespace sim {

namespace {

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ByteHex(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof(text), "%02X", b);
    return text;
}

const char STYLE[] = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
th { background: #eee; } code, .mono { font-family: monospace; }
#nvs-grid { display: grid; grid-template-columns: 4.5em repeat(32, 1.9em); gap: 1px; font: 11px monospace; }
#nvs-grid .row { color: #666; text-align: right; padding-right: 4px; }
#nvs-grid .b { text-align: center; padding: 2px 0; border-radius: 2px; cursor: default; }
#nvs-grid .b:hover { outline: 2px solid #000; }
.legend span { display: inline-block; padding: 1px 8px; margin-right: 6px; border-radius: 2px; font: 12px monospace; }
.k-none { background: #f0f0f0; color: #999; }
.k-default { background: #c9d7f2; }
.k-copy { background: #b9e4b5; }
.k-computed { background: #f5d58c; }
.k-platform { background: #e9b8e6; }
.k-end-of-dxe { background: #f29f8f; }
)";

std::string Row(std::initializer_list<std::string> cells, const char* tag = "td") {
    std::string row = "<tr>";
    for (const std::string& cell : cells) {
        row += std::string("<") + tag + ">" + Escape(cell) + "</" + tag + ">";
    }
    return row + "</tr>\n";
}

std::string Hex32(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Tooltip(const ExplainedRun& run, size_t offset) {
    const NvsMap& map = TheNvsMap();
    const std::vector<uint8_t>& nvs = run.result.nvsAtEnd;
    std::string tip = "NVS[" + Hex(offset) + "] = 0x" + ByteHex(nvs[offset]);
    const NvsField* field = map.FieldAt(offset);
    if (field == nullptr) {
        return tip + "\nwritten by no step of the driver";
    }
    if (field->size > 1) {
        tip += "\nbyte " + std::to_string(offset - field->offset) + " of NVS[" +
               Hex(field->offset) + "] " + WidthName(field->size);
    }
    int giver = run.evaluation.lastWriter.empty() ? -1 : run.evaluation.lastWriter[offset];
    for (size_t n = 0; n < field->writers.size(); ++n) {
        size_t w = field->writers[n];
        tip += "\n" + std::string(static_cast<int>(w) == giver ? "> " : "  ") +
               std::to_string(n + 1) + ". " + WriterLine(map.Writers()[w]);
    }
    return tip;
}

} // namespace

std::string HtmlReport(const ExplainedRun& run, const std::string& boardName) {
    const SimulationResult& r = run.result;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<title>acpipub run: " +
                       Escape(boardName) + "</title>\n<style>" + STYLE + "</style></head><body>\n";
    html += "<h1>acpipub run: " + Escape(boardName) + "</h1>\n";

    html += "<h2>Summary</h2>\n<table id=\"summary\">\n";
    html += Row({"entry status", model::StatusName(r.status) + " (" + Hex32(r.status) + ")"});
    html += Row({"NVS area", r.nvsAddress ? Hex32(*r.nvsAddress) + ", " +
                                                std::to_string(r.nvsAtEnd.size()) + " bytes"
                                          : "none"});
    html += Row({"End-of-DXE", r.endOfDxeRan ? "handler ran" : "no handler ran"});
    html += Row({"FACS hardware signature",
                 r.facsSignature ? Hex32(*r.facsSignature) : std::string("not written")});
    html += Row({"variables written", std::to_string(r.variablesWritten.size())});
    html += Row({"MMIO writes", std::to_string(r.mmioWrites.size())});
    html += Row({"pool leaks", std::to_string(r.poolLeaks) + " buffers, " +
                                   std::to_string(r.poolLeakBytes) + " bytes"});
    html += "</table>\n";

    html += "<h2>Installed tables</h2>\n<table id=\"installed\">\n";
    html += Row({"signature", "OEM id", "OEM table id", "length", "source", "file"}, "th");
    for (const TableOut& t : r.installed) {
        html +=
            Row({t.signature, t.oemId, t.oemTableId, std::to_string(t.length), t.source, t.file});
    }
    html += "</table>\n";

    html += "<h2>Skipped tables</h2>\n<table id=\"skipped\">\n";
    html += Row({"signature", "OEM table id", "source", "why"}, "th");
    // The run's reason, and the values the rule decided on.
    std::map<std::string, std::vector<std::string>> values;
    for (const TableDecision& d : DecideTables(run)) {
        values[d.source] = d.reasons;
    }
    for (const SkippedTable& t : r.skipped) {
        std::string why = t.reason;
        for (const std::string& value : values[t.source]) {
            why += "; " + value;
        }
        html += Row({t.signature, t.oemTableId, t.source, why});
    }
    html += "</table>\n";

    html += "<h2>NVS area</h2>\n";
    if (r.nvsAtEnd.empty()) {
        html += "<p>The run has no NVS area.</p>\n";
    } else {
        html +=
            "<p class=\"legend\">Coloured by the writer that gave each byte its value: "
            "<span class=\"k-default\">default</span><span class=\"k-copy\">copy</span>"
            "<span class=\"k-computed\">computed</span><span class=\"k-platform\">platform</span>"
            "<span class=\"k-end-of-dxe\">End-of-DXE</span><span class=\"k-none\">not "
            "written</span> Hover over a byte for its value and map entry.</p>\n";
        html += "<div id=\"nvs-grid\">\n";
        const NvsMap& map = TheNvsMap();
        for (size_t offset = 0; offset < r.nvsAtEnd.size(); ++offset) {
            if (offset % 32 == 0) {
                html += "<div class=\"row\">" + Hex(offset) + "</div>";
            }
            int giver = run.evaluation.lastWriter.empty() ? -1 : run.evaluation.lastWriter[offset];
            std::string kind = giver < 0 ? "none" : WriterKindName(map.Writers()[giver].kind);
            html += "<div class=\"b k-" + kind + "\" data-offset=\"" + std::to_string(offset) +
                    "\" title=\"" + Escape(Tooltip(run, offset)) + "\">" +
                    ByteHex(r.nvsAtEnd[offset]) + "</div>";
            if (offset % 32 == 31) {
                html += "\n";
            }
        }
        html += "</div>\n";
    }
    html += "</body></html>\n";
    return html;
}

void WriteHtmlReport(const ExplainedRun& run, const std::string& boardName,
                     const std::string& path) {
    WriteOutputFile("--html", path, HtmlReport(run, boardName));
}

} // namespace sim
