/*
 * Builds a self-contained HTML page from simulation results as one string, either for a single run
 * or for two runs side by side. HtmlReport and HtmlDiffReport pick a Layout (id prefix, the other
 * run's bytes, bytes per row), and RunSection or ReceivedSection turns each run into a block of
 * tables plus the NVS grid. Page then wraps the blocks with the styles and the version line. Grid
 * cells, tooltips and explanations are all derived from the same NvsMap, and the cells link to the
 * explanations through ids built from the prefix and the field offset. Text that comes from a run
 * must pass through Escape exactly once, in Row, in Cell or at the point where it is inserted.
 */
#include "sim/html_report.h"

#include "sim/output_targets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"
#include "sim/aml_fields.h"
#include "sim/diff.h"

namespace sim {

namespace {

// Works one character at a time, so the ampersands it writes are not escaped again. The double
// quote matters because results also go into double-quoted attributes, and a newline becomes a
// character reference so that a multi-line tooltip keeps its breaks inside title. Bytes outside
// ASCII pass through unchanged, which suits the page's UTF-8 charset.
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

// Two upper-case digits, zero-padded so that grid cells and value lists line up: 10 gives "0A".
// The buffer has room for the digits and the terminator.
std::string ByteHex(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof(text), "%02X", b);
    return text;
}

// NvsGrid forms the k- class names from "k-" plus what WriterKindName returns, or "none" for a
// byte without a known writer. A kind whose name has no rule here gets no colour, so a new kind
// needs a rule here and an entry in RunSection's legend.
const char STYLE[] = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
th { background: #eee; } code, .mono { font-family: monospace; }
.nvs-grid { display: grid; gap: 1px; font: 11px monospace; }
.nvs-grid .row { color: #666; text-align: right; padding-right: 4px; }
.nvs-grid .b { text-align: center; padding: 2px 0; border-radius: 2px; cursor: default; }
.nvs-grid .b:hover { outline: 2px solid #000; }
.legend span { display: inline-block; padding: 1px 8px; margin-right: 6px; border-radius: 2px; font: 12px monospace; }
.k-none { background: #f0f0f0; color: #999; }
.k-default { background: #c9d7f2; }
.k-copy { background: #b9e4b5; }
.k-computed { background: #f5d58c; }
.k-platform { background: #e9b8e6; }
.k-end-of-dxe { background: #f29f8f; }
)";

// Cells are escaped here, so callers pass plain text; text that was already escaped would show its
// entities. The tag applies to the whole row, "th" making a header row.
std::string Row(std::initializer_list<std::string> cells, const char* tag = "td") {
    std::string row = "<tr>";
    for (const std::string& cell : cells) {
        row += std::string("<") + tag + ">" + Escape(cell) + "</" + tag + ">";
    }
    return row + "</tr>\n";
}

// A byte's hover text: its value, the field and AML name it belongs to, and the field's writers in
// the order they run, the one that gave the value marked (when the run is known).
std::string Tooltip(const std::vector<uint8_t>& nvs, const ExplainedRun* run,
                    const AmlNameLookup& names, size_t offset) {
    // The caller keeps offset below nvs.size(), since the byte is read without a check. A byte
    // outside every mapped field is treated as a one-byte field starting at itself, so the name
    // lookup still gets a start and a size.
    const NvsMap& map = TheNvsMap();
    const NvsField* field = map.FieldAt(offset);
    size_t start = field != nullptr ? field->offset : offset;
    // The lookup may be empty, and calling an empty one would fail, so it is tested first.
    std::string name = names ? names(start, field != nullptr ? field->size : 1) : "";
    std::string tip = "NVS[" + Hex(offset) + "]" + (name.empty() ? "" : " " + name) + " = 0x" +
                      ByteHex(nvs[offset]);
    // Everything below reads the field, so an unmapped byte has to return here.
    if (field == nullptr) {
        return tip + "\nwritten by no step of the driver";
    }
    // For a four-byte field at offset 16, the tooltip of offset 18 says "byte 2 of" that field. A
    // one-byte field needs no such line.
    if (field->size > 1) {
        tip += "\nbyte " + std::to_string(offset - field->offset) + " of NVS[" +
               Hex(field->offset) + "] " + WidthName(field->size);
    }
    // -1 stands for no known writer. Otherwise lastWriter is indexed by NVS offset and must reach
    // as far as the area does.
    int giver = run == nullptr || run->evaluation.lastWriter.empty()
                    ? -1
                    : run->evaluation.lastWriter[offset];
    // The field's writers are indexes into map.Writers(), and lastWriter holds the same kind of
    // index, so the comparison uses w and not the position n. With writers {7, 12} and a giver of
    // 12, the second line, numbered 2, gets the ">" mark. With -1 none is marked.
    for (size_t n = 0; n < field->writers.size(); ++n) {
        size_t w = field->writers[n];
        tip += "\n" + std::string(static_cast<int>(w) == giver ? "> " : "  ") +
               std::to_string(n + 1) + ". " + WriterLine(map.Writers()[w]);
    }
    return tip;
}

} // namespace

namespace {

// The page's one stylesheet: the run's sections, and two runs side by side for diff.
const char PAGE_STYLE[] = R"(
.runs { display: grid; grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); gap: 2em; }
.run { min-width: 0; }
.run table { max-width: 100%; } .run td { overflow-wrap: anywhere; }
pre { white-space: pre-wrap; overflow-wrap: anywhere; }
.nvs-grid a.b { color: inherit; text-decoration: none; }
.nvs-grid .b.d { box-shadow: inset 0 -3px 0 #c00; font-weight: bold; color: #900; }
.nvs-grid .g .name { display: none; }
#version { color: #555; font-size: 12px; margin: 0 0 0.5em 0; }
.nvs-grid .col { color: #666; text-align: center; font-size: 10px; }
.nvs-grid .g { display: flex; gap: 1px; border-radius: 2px; }
.nvs-grid .g .b { flex: 1; }
.nvs-grid .g.wide { outline: 1px solid #777; outline-offset: -1px; }
.nvs-grid .g:hover { outline: 2px solid #000; }
.nvs-grid .aml { font-size: 9px; color: #333; }
.explain pre { margin: 0.4em 0 1em 0; padding: 0.4em; background: #f7f7f7; white-space: pre-wrap; }
.explain h3 { font: bold 12px monospace; margin: 0.8em 0 0 0; }
#description { font-style: italic; }
)";

// For rows assembled by hand, where one cell needs a class or markup that Row can't give it. It
// escapes its text just as Row does.
std::string Cell(const std::string& text, const char* tag = "td") {
    return std::string("<") + tag + ">" + Escape(text) + "</" + tag + ">";
}

// Every table of the board: installed or not, by which rule, and the names the scan hid.
std::string DecisionsTable(const ExplainedRun& run) {
    std::string html = "<table class=\"decisions\">\n<tr>" + Cell("signature", "th") +
                       Cell("OEM table id", "th") + Cell("source", "th") + Cell("installed", "th") +
                       Cell("rule that decided", "th") + Cell("names hidden", "th") + "</tr>\n";
    for (const TableExplanation& d : ExplainTables(run)) {
        // The values are appended to the rule in one cell: a rule R with reasons x and y reads "R;
        // x; y".
        std::string rule = d.rule;
        for (const std::string& value : d.reasons) {
            rule += "; " + value;
        }
        std::string hidden;
        for (const HiddenName& h : d.hidden) {
            // The raw ">" of the arrow is fine at this stage because Cell escapes the finished
            // text below.
            hidden += (hidden.empty() ? "" : ", ") + h.stored + " -> " + h.installed + " (" +
                      Hex(h.offset) + ")";
        }
        html += "<tr>" + Cell(d.signature) + Cell(d.oemTableId) + Cell(d.source) +
                Cell(d.installed ? "yes, " + d.file : "no") + Cell(rule) +
                Cell(hidden.empty() ? "none" : hidden) + "</tr>\n";
    }
    return html + "</table>\n";
}

// With no variables written, the table keeps its header row and has no others.
std::string VariablesTable(const SimulationResult& r) {
    std::string html = "<table class=\"variables\">\n<tr>" + Cell("name", "th") +
                       Cell("GUID", "th") + Cell("attributes", "th") + Cell("value", "th") +
                       "</tr>\n";
    for (const VariableOut& v : r.variablesWritten) {
        std::string hex;
        for (uint8_t b : v.data) {
            hex += (hex.empty() ? "" : " ") + ByteHex(b);
        }
        // The value cell is written out by hand to carry the monospace class, so it has to call
        // Escape itself. A variable with no data gets an empty cell.
        html += "<tr>" + Cell(v.name) + Cell(v.guid) + Cell(Hex(v.attributes)) +
                "<td class=\"mono\">" + Escape(hex) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// Rows follow the iteration order of mmioWrites; nothing is sorted or merged here.
std::string MmioTable(const SimulationResult& r) {
    std::string html = "<table class=\"mmio\">\n<tr>" + Cell("address", "th") +
                       Cell("value written (u32)", "th") + "</tr>\n";
    for (const auto& [address, value] : r.mmioWrites) {
        html += "<tr>" + Cell(Hex(address)) + Cell(Hex(value)) + "</tr>\n";
    }
    return html + "</table>\n";
}

// What one grid shows: a run's area, coloured by the writer that gave each byte its value when
// the run is known, its bytes linked to their explanations when the page prints them, and on a
// diff page the bytes that differ from the other run's marked.
struct GridView {
    // Must be set before NvsGrid is called, which dereferences it unchecked. This and the other
    // pointers are borrowed, so what they point to must outlive the call.
    const std::vector<uint8_t>* nvs = nullptr;
    const ExplainedRun* run = nullptr; // null: a received folder, uncoloured and unexplained
    AmlNameLookup names;
    const std::vector<uint8_t>* other = nullptr; // the other run's area on a diff page
    // Must not be zero, since NvsGrid divides by it. The column headers print as one byte, so more
    // than 256 columns would repeat labels.
    size_t columns = 32;
    // Put in front of the element ids and link targets, so that two grids on a diff page don't
    // share ids and each links to its own explanations.
    std::string idPrefix;
};

// The grid: a header row of column offsets, then `columns` bytes a row; the bytes of one field
// form one cell group (split where the field runs into the next row), coloured by the writer
// that gave its first byte its value and named by the board's AML where its DSDT names it.
std::string NvsGrid(const GridView& view) {
    const std::vector<uint8_t>& nvs = *view.nvs;
    const NvsMap& map = TheNvsMap();
    const size_t columns = view.columns;
    // The first track holds the row offsets, and the empty div at the end fills the corner above
    // them so that the column labels start over the first byte.
    std::string html =
        "<div id=\"" + view.idPrefix +
        "nvs-grid\" class=\"nvs-grid\" style=\"grid-template-columns: 4.5em repeat(" +
        std::to_string(columns) + ", 1.9em)\">\n<div class=\"col\"></div>";
    for (size_t column = 0; column < columns; ++column) {
        html += "<div class=\"col\">+" + ByteHex(static_cast<uint8_t>(column)) + "</div>";
    }
    html += "\n";
    const ExplainedRun* run = view.run;
    // The step is at the bottom of the loop: each pass emits one group and advances by its span.
    // The span is at least 1 as long as FieldAt returns a field that contains the offset;
    // otherwise the loop would not move on.
    for (size_t offset = 0; offset < nvs.size();) {
        if (offset % columns == 0) {
            html += "<div class=\"row\">" + Hex(offset) + "</div>";
        }
        const NvsField* field = map.FieldAt(offset);
        // A field reaching past the end of the area is cut there, so the byte loop below stays
        // inside nvs.
        size_t end =
            std::min(field != nullptr ? field->offset + field->size : offset + 1, nvs.size());
        // The group stops at the field's end or the row's end, whichever comes first. With 16
        // columns and a four-byte field at 14, end is 18 and the row ends at 16, so the span is 2;
        // the next pass starts at 16, finds the same field and emits the other 2 bytes.
        size_t span = std::min(end, (offset / columns + 1) * columns) - offset;
        // Looked up at the group's own first byte, so the second part of a split field takes its
        // colour from the byte that opens the new row.
        int giver = run == nullptr || run->evaluation.lastWriter.empty()
                        ? -1
                        : run->evaluation.lastWriter[offset];
        std::string kind = giver < 0 ? "none" : WriterKindName(map.Writers()[giver].kind);
        // Taken from the field and not from the group, so both parts of a split field carry the
        // same data-field, name and link.
        size_t start = field != nullptr ? field->offset : offset;
        std::string name = view.names ? view.names(start, field != nullptr ? field->size : 1) : "";
        // Comparing end with start keeps the outline on a split field's single leftover byte: a
        // two-byte field at 15 in a 16-column grid has a span of 1, but end - start is 2.
        html += "<div class=\"g k-" + kind + (span > 1 || end - start > 1 ? " wide" : "") +
                "\" style=\"grid-column: span " + std::to_string(span) + "\" data-field=\"" +
                Hex(start) + "\"" + (name.empty() ? "" : " data-aml=\"" + Escape(name) + "\"") +
                ">";
        // A byte of a field the page explains links to its explanation.
        std::string link = run != nullptr && field != nullptr && run->context.hasNvs
                               ? " href=\"#" + view.idPrefix + "f-" + Hex(start) + "\""
                               : "";
        // Bytes with no explanation to go to become a div instead of an anchor. The style sheet
        // gives a.b the inherited colour and no underline, so the two look alike in the grid.
        const char* tag = link.empty() ? "div" : "a";
        for (size_t i = offset; i < offset + span; ++i) {
            // A byte past the end of the other area counts as different, so a longer area has its
            // tail marked, and an other area that is empty marks every byte. A null pointer marks
            // none. The size test must come first, as it guards the index.
            bool differs =
                view.other != nullptr && (i >= view.other->size() || (*view.other)[i] != nvs[i]);
            // data-offset is in decimal while the group's data-field is in Hex form. Each byte
            // gets its own tooltip but shares the group's colour and link.
            html += std::string("<") + tag + " class=\"b k-" + kind + (differs ? " d" : "") +
                    "\" data-offset=\"" + std::to_string(i) + "\"" + link + " title=\"" +
                    Escape(Tooltip(nvs, run, view.names, i)) + "\">" + ByteHex(nvs[i]) + "</" +
                    tag + ">";
        }
        html += "</div>";
        offset += span;
        if (offset % columns == 0) {
            html += "\n";
        }
    }
    return html + "</div>\n";
}

// The names the board's DSDT gives the NVS bytes in its GNVS Field lists, offset by offset.
std::string AmlNamesLine(const std::vector<TableOut>& installed, const std::string& idPrefix) {
    // Positions come in bits and are shown by byte. A field at bit offset 83 with a width of 2 is
    // listed under byte 10 with "(bits 3+2)"; one that starts on a byte boundary and is whole
    // bytes wide gets no suffix.
    std::string names;
    for (const AmlField& f : NvsFieldsOf(installed)) {
        names += (names.empty() ? "" : ", ") + std::string("NVS[") + Hex(f.bitOffset / 8) + "] " +
                 f.name +
                 (f.bitOffset % 8 != 0 || f.bitWidth % 8 != 0
                      ? " (bits " + std::to_string(f.bitOffset % 8) + "+" +
                            std::to_string(f.bitWidth) + ")"
                      : "");
    }
    // The names are joined as plain text and escaped once here; the fixed sentence around them is
    // markup.
    return "<p id=\"" + idPrefix +
           "aml-names\" class=\"aml-names\">The board's DSDT names these "
           "fields in its GNVS region: " +
           Escape(names.empty() ? "none" : names) + ".</p>\n";
}

// The explain text of every field the driver writes, on the page where it can be read, printed
// and copied; the grid's cell groups carry the same offsets.
std::string ExplainSection(const ExplainedRun& run, const std::string& idPrefix) {
    // The heading ids are the targets of the links NvsGrid writes. Both are the prefix, "f-" and
    // the Hex of the field's offset, so a change to one form must be made to the other or the
    // links lead nowhere.
    std::string html = "<div class=\"explain\">\n";
    for (const NvsField& field : TheNvsMap().Fields()) {
        std::string text = ExplainNvs(run, field.offset);
        // The explanation's first line becomes the heading, and what follows its newline becomes
        // the body.
        std::string title = text.substr(0, text.find('\n'));
        html += "<h3 id=\"" + idPrefix + "f-" + Hex(field.offset) + "\">" + Escape(title) +
                "</h3><pre>" + Escape(text.substr(text.find('\n') + 1)) + "</pre>\n";
    }
    return html + "</div>\n";
}

// One run's sections.
// How a run is shown on its page: alone, or beside another on a diff page (narrower grid, the
// bytes that differ from the other's marked).
struct Layout {
    // The defaults suit a run shown alone. The pointer is borrowed, and null means there is
    // nothing to compare with, which also drops the sentence about differing bytes from the
    // legend.
    std::string idPrefix;
    const std::vector<uint8_t>* other = nullptr;
    size_t columns = 32;
};

std::string RunSection(const ExplainedRun& run, const std::string& boardName,
                       const Layout& layout) {
    const std::string& idPrefix = layout.idPrefix;
    const SimulationResult& r = run.result;
    std::string html = "<div class=\"run\">\n<h1>acpipub run: " + Escape(boardName) + "</h1>\n";
    // The board may be null, so it is tested before its description is read.
    if (run.board != nullptr && !run.board->description.empty()) {
        html += "<p id=\"" + idPrefix + "description\" class=\"description\">" +
                Escape(run.board->description) + "</p>\n";
    }
    html += "<h2>Summary</h2>\n<table id=\"" + idPrefix + "summary\" class=\"summary\">\n";
    html += Row({"entry status", model::StatusName(r.status) + " (" + Hex(r.status) + ")"});
    // The address is optional and is dereferenced only when present. The size is that of the area
    // as it stood at the end of the run.
    html += Row({"NVS area", r.nvsAddress ? Hex(*r.nvsAddress) + ", " +
                                                std::to_string(r.nvsAtEnd.size()) + " bytes"
                                          : "none"});
    html += Row({"End-of-DXE", r.endOfDxeRan ? "handler ran" : "no handler ran"});
    html += Row({"FACS hardware signature",
                 r.facsSignature ? Hex(*r.facsSignature) : std::string("not written")});
    html += Row({"variables written", std::to_string(r.variablesWritten.size())});
    html += Row({"MMIO writes", std::to_string(r.mmioWrites.size())});
    html += Row({"pool leaks", std::to_string(r.poolLeaks) + " buffers, " +
                                   std::to_string(r.poolLeakBytes) + " bytes"});
    // Warnings become further rows of the summary table, which is why the table is closed only
    // after this loop.
    for (const model::Warning& w : r.warnings) {
        html += Row({"warning " + w.code, w.message});
    }
    html += "</table>\n";

    html += "<h2>NVS area</h2>\n";
    // Without an area there is no grid, and the same test further down leaves out the explanations
    // that the grid would link to.
    if (r.nvsAtEnd.empty()) {
        html += "<p>The run has no NVS area.</p>\n";
    } else {
        html +=
            "<p class=\"legend\">Coloured by the writer that gave each byte its value: "
            "<span class=\"k-default\">default</span><span class=\"k-copy\">copy</span>"
            "<span class=\"k-computed\">computed</span><span "
            "class=\"k-platform\">platform</span><span class=\"k-end-of-dxe\">End-of-DXE</span>"
            "<span class=\"k-none\">not written</span> A field of several bytes is one "
            "outlined group; hover over a byte for its AML name and map entry, follow it to its "
            "explanation, printed at the end of the page." +
            std::string(layout.other != nullptr ? " A byte that differs from the other run's "
                                                  "is underlined in red."
                                                : "") +
            "</p>\n";
        // GridView is filled by position, so reordering its members means changing this call and
        // the one in ReceivedSection.
        html += NvsGrid({&r.nvsAtEnd, &run, run.amlNames, layout.other, layout.columns, idPrefix}) +
                AmlNamesLine(r.installed, idPrefix);
    }

    html +=
        "<h2>Installed tables</h2>\n<table id=\"" + idPrefix + "installed\" class=\"installed\">\n";
    html += Row({"signature", "OEM id", "OEM table id", "length", "source", "file"}, "th");
    for (const TableOut& t : r.installed) {
        html +=
            Row({t.signature, t.oemId, t.oemTableId, std::to_string(t.length), t.source, t.file});
    }
    html += "</table>\n";

    html += "<h2>Skipped tables</h2>\n<table id=\"" + idPrefix + "skipped\" class=\"skipped\">\n";
    html += Row({"signature", "OEM table id", "source", "why"}, "th");
    // The run's reason: the rule and the values it decided on.
    for (const SkippedTable& t : r.skipped) {
        html += Row({t.signature, t.oemTableId, t.source, t.reason});
    }
    html += "</table>\n";
    html +=
        "<h2>Every table: the rule that decided and the names hidden</h2>\n" + DecisionsTable(run);
    html += "<h2>Variables written</h2>\n" + VariablesTable(r);
    html += "<h2>MMIO writes</h2>\n" + MmioTable(r);
    // Printed under the same condition as the grid, so that the grid's links find their headings
    // on the page.
    if (!r.nvsAtEnd.empty()) {
        html += "<h2>Why each field is what it is</h2>\n" + ExplainSection(run, idPrefix);
    }

    return html + "</div>\n";
}

// A received run: an earlier run's output folder (its NVS area, tables and variables, with no
// board to colour or explain them) or a machine's tables.
std::string ReceivedSection(const RunOutputs& run, const std::string& title, const Layout& layout) {
    // Follows RunSection's order and ids, so the two kinds of section can stand next to each other
    // on a diff page. With no ExplainedRun there is no summary, no skipped or decision tables, no
    // MMIO writes and no explanations.
    const std::string& idPrefix = layout.idPrefix;
    std::string html =
        "<div class=\"run\">\n<h1>" + Escape(title) + "</h1>\n<p id=\"" + idPrefix +
        "description\" class=\"description\">" +
        Escape(run.tablesOnly ? "A machine's tables (an acpidump file or an acpixtract "
                                "folder): only its tables are compared."
                              : "An earlier run's output folder: its NVS area, "
                                "tables and variables as that run wrote them; "
                                "there is no board here to colour or explain them.") +
        "</p>\n";
    // The null run gives each byte the "none" colour and no link, while its tooltip still lists
    // the field's possible writers from the map. The AML names are taken from the run's own
    // tables.
    if (!run.nvs.empty()) {
        html += "<h2>NVS area</h2>\n<p class=\"legend\">Hover over a byte for its AML name and "
                "map entry." +
                std::string(layout.other != nullptr
                                ? " A byte that differs from the other run's is underlined in red."
                                : "") +
                "</p>\n" +
                NvsGrid({&run.nvs, nullptr, NvsNamesOf(run.installed), layout.other, layout.columns,
                         idPrefix}) +
                AmlNamesLine(run.installed, idPrefix);
    }
    html +=
        "<h2>Installed tables</h2>\n<table id=\"" + idPrefix + "installed\" class=\"installed\">\n";
    html += Row({"signature", "OEM id", "OEM table id", "length", "source", "file"}, "th");
    for (const TableOut& t : run.installed) {
        // The length shown is the size of the table bytes held here; RunSection prints the length
        // recorded in its TableOut instead.
        html += Row(
            {t.signature, t.oemId, t.oemTableId, std::to_string(t.bytes.size()), t.source, t.file});
    }
    html += "</table>\n";
    // Left out altogether for a machine's tables, because an empty table would read as a run that
    // wrote no variables.
    if (!run.tablesOnly) {
        html += "<h2>Variables written</h2>\n<table class=\"variables\">\n" +
                Row({"name", "GUID", "attributes", "value"}, "th");
        for (const VariableOut& v : run.variables) {
            std::string hex;
            for (uint8_t b : v.data) {
                hex += (hex.empty() ? "" : " ") + ByteHex(b);
            }
            html += Row({v.name, v.guid, Hex(v.attributes), hex});
        }
        html += "</table>\n";
    }
    return html + "</div>\n";
}

// The page, with the version of acpipub that made it and what it shows named first.
std::string Page(const std::string& title, const std::string& what, const std::string& body) {
    // The title and the description are escaped here, but body goes in as it is, so callers must
    // pass finished markup whose text is already escaped.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
           Escape(title) + "</title>\n<style>" + STYLE + PAGE_STYLE +
           "</style></head><body>\n<p id=\"version\">acpipub " + ACPIPUB_VERSION + " &middot; " +
           Escape(what) + "</p>\n" + body + "</body></html>\n";
}

} // namespace

std::string HtmlReport(const ExplainedRun& run, const std::string& boardName) {
    // A single run has no other area to compare with, so no byte is marked, and the grid uses the
    // full 32 bytes a row.
    return Page("acpipub run: " + boardName, "board: " + boardName,
                RunSection(run, boardName, {"", nullptr, 32}));
}

// Both sides need their outputs set. The explained pointer decides the form of each side
// separately, so a simulated run can stand beside a received folder.
std::string HtmlDiffReport(const PageRun& a, const PageRun& b, const std::string& diffText) {
    // Side by side, each grid 16 bytes a row, so that both fit a 1280-pixel window.
    constexpr size_t COLUMNS = 16;
    // Called once per side with the runs swapped, so each grid is marked against the other. The
    // side letter sets both the id prefix and the title.
    auto section = [&](const PageRun& run, const PageRun& other, const std::string& side) {
        Layout layout{side == "A" ? "a-" : "b-", &other.outputs->nvs, COLUMNS};
        std::string title = side + ": " + run.outputs->name;
        return run.explained != nullptr ? RunSection(*run.explained, title, layout)
                                        : ReceivedSection(*run.outputs, title, layout);
    };
    const std::string& nameA = a.outputs->name;
    const std::string& nameB = b.outputs->name;
    // The separator dot is a literal character because Page escapes this argument, and an entity
    // would show up as its source text.
    return Page("acpipub diff: " + nameA + " and " + nameB, "A: " + nameA + " · B: " + nameB,
                "<h1>acpipub diff</h1>\n<pre id=\"diff\">" + Escape(diffText) +
                    "</pre>\n<div class=\"runs\">\n" + section(a, b, "A") + section(b, a, "B") +
                    "</div>\n");
}

void WriteHtmlReport(const ExplainedRun& run, const std::string& boardName,
                     const std::string& path) {
    // The whole page is built before WriteOutputFile is entered, so an exception while building it
    // means the write is never started.
    WriteOutputFile("--html", path, HtmlReport(run, boardName));
}

} // namespace sim
