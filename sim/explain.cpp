/*
 * Turns a finished simulated run into text that says which writer gave an NVS field its value and
 * what became of each ACPI table. Evaluated bundles the result with its context and the NVS map's
 * evaluation, and the other functions only read that bundle. The NVS side goes from a byte through
 * lastWriter to the writer and its outcome. The table side joins the board's stored bytes to the
 * run's installed copies, decisions and skips by source name, such as file1#3. FindTables and
 * TableExplanationText then select and print what ExplainTables collected.
 */
#include "sim/explain.h"

#include "sim/aml_fields.h"
#include "sim/fadt_rules.h"
#include "sim/run_warnings.h"
#include "sim/table_changes.h"
#include "sim/table_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/rename_rule_rows.h"
#include "driver/core/platform_info.h"
#include "driver/nvs/global_nvs_area.h"

namespace sim {

ExplainedRun RunAndEvaluate(const model::Board& board) {
    return Evaluated(board, RunBoard(board));
}

ExplainedRun Evaluated(const model::Board& board, SimulationResult result) {
    ExplainedRun run;
    // Only the address is kept, so the board must outlive the returned run; ExplainTables reads
    // the stored tables through it.
    run.board = &board;
    // The result moves in first because the steps below read run.result: the context is made from
    // it, and the evaluation needs both.
    run.result = std::move(result);
    run.context = ContextOf(run.result);
    run.evaluation = Evaluate(TheNvsMap(), run.result, run.context);
    run.amlNames = NvsNamesOf(run.result.installed);
    return run;
}

namespace {

uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    uint64_t value = 0;
    // The highest byte goes in first: bytes 34 12 give 0x12, then 0x1234. A byte past the end
    // counts as 0. More than 8 bytes would shift the first ones out of the value, so the callers
    // keep to 8 or fewer.
    for (size_t i = size; i-- > 0;) {
        value = value << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
    }
    return value;
}

// Up to 8 bytes become one little-endian number; a longer field is listed byte by byte in memory
// order, as in "0A FF 00", and stops where the vector ends. ExplainNvs also compares fields
// through this text, so both sides of a comparison must use the same offset and size.
std::string ValueText(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    if (size <= 8) {
        return Hex(LittleEndian(bytes, offset, size));
    }
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size && offset + i < bytes.size(); ++i) {
        text += i == 0 ? "" : " ";
        text += DIGITS[bytes[offset + i] >> 4];
        text += DIGITS[bytes[offset + i] & 15];
    }
    return text;
}

// The number is the writer's place among the field's own writers, counted from 1, not its index in
// the map: with writers 4, 9 and 12, index 9 is headed "2.". The index must be one of the field's
// writers, or the number is one past the last.
std::string WriterHeading(const NvsMap& map, size_t index, const NvsField& field) {
    std::string line = std::to_string(std::find(field.writers.begin(), field.writers.end(), index) -
                                      field.writers.begin() + 1) +
                       ". " + WriterLine(map.Writers()[index]);
    return line;
}

} // namespace

std::string ExplainNvs(const ExplainedRun& run, size_t offset) {
    if (offset >= GLOBAL_NVS_AREA_SIZE) {
        return "";
    }
    const NvsMap& map = TheNvsMap();
    const NvsField* field = map.FieldAt(offset);
    // Has to come before the evaluation is indexed: without an NVS area there are no bytes to
    // explain, and the entry's status is the whole answer.
    if (!run.context.hasNvs) {
        return "the run has no NVS area: the entry returned " +
               model::StatusName(run.result.status) + " before allocating it\n";
    }
    const std::vector<uint8_t>& end = run.result.nvsAtEnd;
    const std::vector<uint8_t>& entry = run.result.nvsAtEntry;
    // No field of the map covers this byte, so it is shown alone, as a field of size 1.
    if (field == nullptr) {
        return FieldTitle(offset, 1, run.amlNames) + " = " + ValueText(end, offset, 1) + "\n  " +
               UnwrittenText(offset) + "\n";
    }
    const Evaluation& e = run.evaluation;
    std::string text = FieldTitle(field->offset, field->size, run.amlNames) + " = " +
                       ValueText(end, field->offset, field->size) + "\n";
    if (ValueText(entry, field->offset, field->size) !=
        ValueText(end, field->offset, field->size)) {
        text += "  (" + ValueText(entry, field->offset, field->size) +
                " when the entry returned; End-of-DXE changed it)\n";
    }

    // Writers may cover different bytes of one field, so each byte's last writer is collected. A
    // 4-byte field with last writers 7, 7, -1, -1 yields -1 and 7, and both are reported; -1
    // stands for a byte that no writer reached.
    std::set<int> givers;
    for (size_t i = field->offset; i < field->offset + field->size; ++i) {
        givers.insert(e.lastWriter[i]);
    }
    for (int giver : givers) {
        if (giver < 0) {
            text += "  no writer ran for " +
                    std::string(givers.size() == 1 ? "it" : "some of its bytes") +
                    ": it keeps the 0 of the allocation\n";
            continue;
        }
        text += "  given by " + WriterHeading(map, giver, *field) + "\n";
        for (const Input& input : map.Writers()[giver].inputs) {
            // The value callback gets the bytes this writer wrote besides the context, so it is
            // paired with the outcome of the same giver.
            text += "       " + input.name + " = " +
                    input.value(run.context, e.outcomes[giver].wrote) +
                    (input.origin.empty() ? "" : " (" + input.origin + ")") + "\n";
        }
        // A writer writes only under its conditions: one the record does not show met means the
        // driver wrote where its own row says it does not.
        for (const Condition& c : map.Writers()[giver].conditions) {
            if (RecordedOutcome(c, run.context) != Recorded::Met) {
                text += "  warning: it wrote, and the run's record does not show " + c.text + "\n";
            }
        }
    }
    // e.atEnd is what the map's writers add up to, and end is what the run really left. A
    // difference means the map does not describe this run fully, so the explanation above may not
    // hold for the field.
    if (ValueText(e.atEnd, field->offset, field->size) !=
        ValueText(end, field->offset, field->size)) {
        text += "  warning: the map gives " + ValueText(e.atEnd, field->offset, field->size) +
                ", the run holds " + ValueText(end, field->offset, field->size) + "\n";
    }

    text += "  writers, in the order they run:\n";
    for (size_t n = 0; n < field->writers.size(); ++n) {
        size_t index = field->writers[n];
        const WriterOutcome& outcome = e.outcomes[index];
        text += "    " + std::to_string(n + 1) + ". " + WriterLine(map.Writers()[index]) + "\n";
        // A writer that did not run has no bytes to show, only the conditions that kept it from
        // writing.
        if (!outcome.ran) {
            for (const std::string& why : outcome.unmet) {
                text += "         did not write: " + why + "\n";
            }
            continue;
        }
        // outcome.wrote holds just this writer's bytes, so it is read from 0 and not from the
        // field's offset in the area.
        std::string wrote = ValueText(outcome.wrote, 0, outcome.wrote.size());
        if (givers.count(static_cast<int>(index)) > 0) {
            text += "         wrote " + wrote + ": the value the run leaves\n";
            continue;
        }
        // The next writer of the field that ran overwrote it.
        for (size_t m = n + 1; m < field->writers.size(); ++m) {
            // Only a writer that ran can have replaced the value: if 1 and 3 ran and 2 did not,
            // the line for 1 says "overwritten by 3".
            if (e.outcomes[field->writers[m]].ran) {
                text +=
                    "         wrote " + wrote + ", overwritten by " + std::to_string(m + 1) + "\n";
                break;
            }
        }
    }
    return text;
}

namespace {

// The last writers of the field's bytes, without repeats. An evaluation with no lastWriter entries
// counts each byte as unwritten, -1, instead of being indexed.
std::set<int> GiversOf(const ExplainedRun& run, const NvsField& field) {
    std::set<int> givers;
    for (size_t i = field.offset; i < field.offset + field.size; ++i) {
        givers.insert(run.evaluation.lastWriter.empty() ? -1 : run.evaluation.lastWriter[i]);
    }
    return givers;
}

// One side of a comparison: first the writers that gave this run its value, with their inputs,
// then the reason each writer that counted only on the other side did not count here. otherGivers
// is empty when the other side has no record, and the second part then prints nothing.
std::string SideText(const std::string& side, const ExplainedRun& run, const NvsField& field,
                     const std::set<int>& otherGivers) {
    const NvsMap& map = TheNvsMap();
    if (!run.context.hasNvs) {
        return "    " + side + ": the run has no NVS area\n";
    }
    std::set<int> givers = GiversOf(run, field);
    std::string text;
    for (int giver : givers) {
        if (giver < 0) {
            text += "    " + side + ": no writer ran: it keeps the 0 of the allocation\n";
            continue;
        }
        text += "    " + side + ": written by " +
                WriterHeading(map, static_cast<size_t>(giver), field) + "\n";
        for (const Input& input : map.Writers()[static_cast<size_t>(giver)].inputs) {
            text += "         " + input.name + " = " +
                    input.value(run.context,
                                run.evaluation.outcomes[static_cast<size_t>(giver)].wrote) +
                    (input.origin.empty() ? "" : " (" + input.origin + ")") + "\n";
        }
    }
    // Why the writers that gave the other run its value did not give this one.
    for (int other : otherGivers) {
        // No writer (-1) has no conditions to report, and a writer that gave both sides their
        // bytes needs no reason. With givers 4 here and 4 and 9 there, only 9 is explained.
        if (other < 0 || givers.count(other) > 0) {
            continue;
        }
        const WriterOutcome& outcome = run.evaluation.outcomes[static_cast<size_t>(other)];
        std::string heading = WriterHeading(map, static_cast<size_t>(other), field);
        // The number is enough to identify the writer, since both sides count the writers of the
        // same field in the same map.
        heading = heading.substr(0, heading.find(' ')); // "2."
        if (!outcome.ran) {
            for (const std::string& why : outcome.unmet) {
                text += "         " + heading + " did not write here: " + why + "\n";
            }
        } else {
            // It ran but is not among the givers, so none of the field's bytes still has it as
            // last writer.
            text += "         " + heading + " wrote " +
                    ValueText(outcome.wrote, 0, outcome.wrote.size()) +
                    " here, and a later writer wrote over it\n";
        }
    }
    return text;
}

} // namespace

std::string NvsWritersCompared(const NvsField& field, const ExplainedRun* a,
                               const ExplainedRun* b) {
    std::set<int> none;
    // Both sets are needed before any text is made, because each side explains the other's givers.
    // A side without a run or without an NVS area leaves its set empty.
    std::set<int> giversA = a != nullptr && a->context.hasNvs ? GiversOf(*a, field) : none;
    std::set<int> giversB = b != nullptr && b->context.hasNvs ? GiversOf(*b, field) : none;
    std::string text;
    text += a != nullptr ? SideText("A", *a, field, giversB)
                         : "    A: an output folder: its writers are not recorded\n";
    text += b != nullptr ? SideText("B", *b, field, giversA)
                         : "    B: an output folder: its writers are not recorded\n";
    return text;
}

// ---- Tables -----------------------------------------------------------------------------------

namespace {

// Trailing blanks pad an id; they are not part of it.
std::string Trimmed(const std::string& id) {
    // "ABCD  " keeps 4 characters. For an id of blanks alone the search returns npos, and adding 1
    // wraps it to 0, which gives an empty string.
    return id.substr(0, id.find_last_not_of(' ') + 1);
}

std::string IdText(const std::vector<uint8_t>& table) {
    std::vector<uint8_t> header(table);
    // A table shorter than its header is padded with zeros in the copy, so that reading the 8 id
    // bytes cannot run past its end.
    header.resize(
        std::max<size_t>(header.size(), ACPI_HEADER_OEM_TABLE_ID + ACPI_OEM_TABLE_ID_SIZE), 0);
    return Trimmed(HeaderText(header.data() + ACPI_HEADER_OEM_TABLE_ID, 8));
}

// The driver's recorded decision for one section, in words.
void DescribeDecision(const ::TableDecision& recorded, const RunContext& c, TableExplanation& d) {
    d.version = recorded.Version;
    // The sentence is built from d.signature and d.oemTableId, so the caller must fill both before
    // the call.
    d.rule = RuleSentence(recorded, d.signature, d.oemTableId);
    // This replaces the whole list, so reasons the caller adds itself have to come after the call.
    d.reasons = DecisionValues(recorded, c.PcdProtocol());
}

// Matches by source because signatures repeat among SSDTs and an installed OEM table id can differ
// from the stored one. Null means the run installed nothing from that source. The pointer refers
// into result.installed and is good only while that vector is unchanged.
const TableOut* InstalledFrom(const SimulationResult& result, const std::string& source) {
    for (const TableOut& t : result.installed) {
        if (t.source == source) {
            return &t;
        }
    }
    return nullptr;
}

// A FADT's changes by the End-of-DXE update's rules, with what the run gave their inputs.
std::string FadtUpdateText(const std::vector<uint8_t>& stored, const TableOut& installed,
                           const ExplainedRun& run) {
    FadtInputs inputs = FadtInputsOf(run.result, run.board);
    std::string text;
    for (const ByteChange& change : ClassifyChanges(stored, installed.bytes)) {
        // These two fields are sets of bits, explained bit by bit through FadtFlagChanges, so they
        // are kept even where FadtRuleText has no rule for the offset.
        bool flags = change.offset == FADT_FLAGS || change.offset == FADT_IAPC_BOOT_ARCH;
        // Changes that do not fit a 64-bit number or have no update rule are left out here;
        // DescribeChanges still lists them, as it goes through the same classified changes.
        if (change.size > 8 || (!flags && !FadtRuleText(change.offset, 0))) {
            continue;
        }
        uint64_t before = LittleEndian(stored, change.offset, change.size);
        uint64_t after = LittleEndian(installed.bytes, change.offset, change.size);
        std::string bits = FadtFlagChanges(change.offset, before, after);
        text += "    " + change.what + " at " + Hex(change.offset) + ": " + Hex(before) + " -> " +
                Hex(after) + (bits.empty() ? "" : " (" + bits + ")") + "\n" +
                FadtChangeExplanation(change.offset, change.size, before, after,
                                      {{"it read", &inputs}});
    }
    return text;
}

void DescribeChanges(const std::vector<uint8_t>& stored, const TableOut& installed,
                     TableExplanation& d) {
    d.installedId = Trimmed(installed.oemTableId);
    for (const ByteChange& change : ClassifyChanges(stored, installed.bytes)) {
        // A change whose description starts with "name " is a renamed AML name. It has the same
        // offset in both copies, so the old and new text are read from the same place; other
        // changes are kept as descriptions only.
        if (change.what.rfind("name ", 0) == 0) {
            d.hidden.push_back({Text4(stored, change.offset), Text4(installed.bytes, change.offset),
                                change.offset});
        } else {
            d.patched.push_back(change.what + " at " + Hex(change.offset));
        }
    }
}

} // namespace

std::vector<TableExplanation> ExplainTables(const ExplainedRun& run) {
    const model::Board& board = *run.board;
    const SimulationResult& result = run.result;
    std::vector<TableExplanation> decisions;

    for (size_t i = 0; i < board.preinstalled.size(); ++i) {
        TableExplanation d;
        // The source text must match the one the run recorded, since InstalledFrom compares it
        // exactly; the number is the table's position on the board, from 0.
        d.source = "preinstalled#" + std::to_string(i);
        const std::vector<uint8_t>& stored = board.preinstalled[i].bytes;
        d.signature = Text4(stored, 0);
        d.oemTableId = IdText(stored);
        d.rule = "installed by the platform before the driver started";
        // When the run no longer holds the table, installed stays false while read keeps its
        // default of true, so the text says "not installed" and not "not read".
        if (const TableOut* t = InstalledFrom(result, d.source)) {
            d.installed = true;
            d.file = t->file;
            DescribeChanges(stored, *t, d);
            if (d.signature == "FACP") {
                d.fadtUpdate = FadtUpdateText(stored, *t, run);
            }
        }
        decisions.push_back(std::move(d));
    }

    std::map<std::string, std::string> skipReason;
    for (const SkippedTable& s : result.skipped) {
        skipReason[s.source] = s.reason;
    }
    struct Walk {
        const char* name;
        // A reference, so the table bytes are not copied for the walk; the board outlives the
        // loop.
        const std::optional<std::vector<model::Board::Table>>& tables;
    };
    for (const Walk& walk : {Walk{model::STORAGE_FILE1_WALK, board.storageFile1},
                             Walk{model::STORAGE_FILE2_WALK, board.storageFile2}}) {
        // A storage file the board does not have adds no entries.
        if (!walk.tables) {
            continue;
        }
        for (size_t i = 0; i < walk.tables->size(); ++i) {
            const std::vector<uint8_t>& stored = (*walk.tables)[i].bytes;
            TableExplanation d;
            d.source = std::string(walk.name) + "#" + std::to_string(i);
            d.signature = Text4(stored, 0);
            d.oemTableId = IdText(stored);
            auto recorded = result.decisions.find(d.source);
            if (recorded != result.decisions.end()) {
                DescribeDecision(recorded->second, run.context, d);
            } else {
                d.rule = "none: the driver did not read this section";
            }
            const TableOut* t = InstalledFrom(result, d.source);
            auto skipped = skipReason.find(d.source);
            // Any one trace proves that the walk reached the section: an installed copy, a skip or
            // a recorded decision.
            d.read =
                t != nullptr || skipped != skipReason.end() || recorded != result.decisions.end();
            d.installed = t != nullptr;
            if (t != nullptr) {
                d.file = t->file;
                DescribeChanges(stored, *t, d);
                if (d.signature == "FACP") {
                    d.fadtUpdate = FadtUpdateText(stored, *t, run);
                }
            }
            // The entry's failure is tested first because it accounts for unread sections better
            // than an early end of the walk, which is the reason given when the entry succeeded.
            if (!d.read && EFI_ERROR(result.status)) {
                d.reasons.push_back("the entry returned " + model::StatusName(result.status) +
                                    " before it installed any table");
            } else if (!d.read) {
                d.reasons.push_back("the walk over the file ended before this section");
            } else if (skipped != skipReason.end() &&
                       skipped->second.rfind("install returned ", 0) == 0) {
                // Only a failed install gets this line, as it explains why the sections after this
                // one show as not read.
                d.reasons.push_back(skipped->second + ": the walk over the file ends here");
            }
            // A section under this rule can be installed by the other walk, which uses the same
            // section number: section 5 is looked up as xhci#5. Without this line the entry would
            // look as if the table were missing from the run.
            if (recorded != result.decisions.end() &&
                recorded->second.Rule == TableRule::XhciSsdt) {
                std::string xhci = std::string(model::BOARD_XHCI_WALK) + "#" + std::to_string(i);
                if (InstalledFrom(result, xhci) != nullptr) {
                    d.reasons.push_back("the board xHCI walk installed it as stored (" + xhci +
                                        ")");
                }
            }
            decisions.push_back(std::move(d));
        }
    }

    // The entries of the board xHCI walk are found through the installed tables, so they come last
    // and carry the signature and id of the installed copy.
    for (const TableOut& t : result.installed) {
        if (t.source.rfind(std::string(model::BOARD_XHCI_WALK) + "#", 0) != 0) {
            continue;
        }
        TableExplanation d;
        d.source = t.source;
        d.signature = t.signature;
        d.oemTableId = Trimmed(t.oemTableId);
        d.installed = true;
        d.file = t.file;
        auto recorded = result.decisions.find(t.source);
        if (recorded != result.decisions.end()) {
            DescribeDecision(recorded->second, run.context, d);
        }
        decisions.push_back(std::move(d));
    }
    return decisions;
}

namespace {

// Signatures and ids as a user types them: "ssdt:ther_mtq" is "SSDT:Ther_Mtq".
bool SameText(const std::string& a, const std::string& b) {
    // Sizes are compared first so that std::equal cannot read past the end of b. The casts are
    // needed because std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::vector<TableExplanation> FindTables(const ExplainedRun& run, const std::string& selector) {
    // Without a colon the whole selector is the signature and any id matches; with one, the text
    // after the first colon must equal the stored or the installed id.
    size_t colon = selector.find(':');
    std::string signature = selector.substr(0, colon);
    std::string id = colon == std::string::npos ? "" : selector.substr(colon + 1);
    std::vector<TableExplanation> found;
    for (TableExplanation& d : ExplainTables(run)) {
        std::string installedId;
        if (const TableOut* t = InstalledFrom(run.result, d.source)) {
            installedId = Trimmed(t->oemTableId);
        }
        if (SameText(d.signature, signature) &&
            (colon == std::string::npos || SameText(d.oemTableId, id) ||
             SameText(installedId, id))) {
            found.push_back(std::move(d));
        }
    }
    return found;
}

std::string TableExplanationText(const TableExplanation& d) {
    // The installed id, as run and diff name the table, with the stored one beside it.
    bool renamed = d.installed && d.installedId != d.oemTableId;
    std::string name =
        renamed ? "\"" + d.installedId + "\" (stored \"" + d.oemTableId + "\", " + d.source + ")"
                : "\"" + d.oemTableId + "\" (" + d.source + ")";
    std::string text = d.signature + " " + name + ": " +
                       (d.installed ? "installed as tables/" + d.file
                        : d.read    ? "not installed"
                                    : "not read") +
                       "\n";
    // A mask of 0 means no decision was recorded, so there is nothing to print.
    if (d.version != 0) {
        text += "  version mask " + MaskText(d.version) + "\n";
    }
    text += "  rule: " + d.rule + "\n";
    for (const std::string& reason : d.reasons) {
        text += "    " + reason + "\n";
    }
    // Only AML tables go through the rename scan.
    bool aml = d.signature == "DSDT" || d.signature == "SSDT";
    // A table that was never read gets neither branch: its first line already says "not read", and
    // the reasons say why.
    if (d.installed) {
        if (aml) {
            text += "  hidden names:";
            for (const HiddenName& h : d.hidden) {
                text += " " + h.stored + " -> " + h.installed + " (" + Hex(h.offset) + ")";
            }
            text += d.hidden.empty() ? " none\n" : "\n";
        }
        if (!d.patched.empty()) {
            text += "  other changes:";
            for (size_t i = 0; i < d.patched.size(); ++i) {
                text += (i == 0 ? " " : ", ") + d.patched[i];
            }
            text += "\n";
        }
        if (!d.fadtUpdate.empty()) {
            text += "  changed by the End-of-DXE FADT update:\n" + d.fadtUpdate;
        }
    } else if (d.read) {
        text += "  not installed, so not scanned: nothing of it was changed\n";
    }
    return text;
}

} // namespace sim
