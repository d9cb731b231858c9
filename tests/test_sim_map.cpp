// The NVS map against the driver's record: on generated boards whose inputs are all distinct
// random values, every recorded write belongs to a writer the map lists, the recorded writes
// leave exactly the area the run leaves, the gates the driver noted for each writer's conditions
// agree with whether it wrote, and each row gate held as its row states; and changing the one
// "Setup" byte that the map says a field comes from changes that field in a fresh run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "generated_boards.h"
#include "model/hex_bytes.h"
#include "sim/explain.h"
#include "sim/nvs_map.h"
#include "sim_command_support.h"

namespace {

using namespace sim_report_test;
using namespace generated_boards;

// Offsets at which the run and the map disagree, as "0x2B2 run 03 map 05".
std::vector<std::string> Disagreements(const std::vector<uint8_t>& run,
                                       const std::vector<uint8_t>& map) {
    std::vector<std::string> found;
    if (run.size() != map.size()) {
        return {"sizes " + std::to_string(run.size()) + " and " + std::to_string(map.size())};
    }
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] != map[i]) {
            char text[48];
            std::snprintf(text, sizeof(text), "0x%zX run %02X map %02X", i, run[i], map[i]);
            found.push_back(text);
        }
    }
    return found;
}

// Every gate of the driver's rows, so that a noted reading can be told for one.
const nvs::Gate* RowGate(const void* subject) {
    static const std::set<const nvs::Gate*> gates = [] {
        std::set<const nvs::Gate*> found;
        for (const RowList<nvs::FillStep>* steps :
             {&nvs::CONFIGURATION_FILL_STEPS, &nvs::PCD_FILL_STEPS}) {
            for (const nvs::FillStep& step : *steps) {
                if (step.Kind == nvs::StepKind::Copies) {
                    found.insert({&step.Copies->Also, &step.Copies->When});
                } else if (step.Kind == nvs::StepKind::Select) {
                    found.insert({&step.Select->Also, &step.Select->When, &step.Select->OrWhen});
                } else if (step.Kind == nvs::StepKind::DeviceBlocks) {
                    found.insert(step.Blocks);
                }
            }
        }
        for (const nvs::PlatformSourceRow* row :
             {&nvs::PROCESSOR_COUNT_FIELD, &nvs::EMBEDDED_CONTROLLER_FIELD,
              &nvs::PROCESSOR_SIGNATURE_FIELD}) {
            found.insert(&row->When);
        }
        found.insert(&nvs::PCI_SERIES_BYTE_FIELD.When);
        return found;
    }();
    auto it = gates.find(static_cast<const nvs::Gate*>(subject));
    return it == gates.end() ? nullptr : *it;
}

// A gate's test as its row states it, for the value the gate read.
bool Expected(const nvs::Gate& gate, uint64_t input) {
    uint64_t value = (input >> gate.Shift) & (gate.Bits >= 64 ? ~0ull : (1ull << gate.Bits) - 1);
    bool inSet = value < 8 && ((gate.Value >> value) & 1) != 0;
    switch (gate.Test) {
    case nvs::GateTest::Is:
        return value == gate.Value;
    case nvs::GateTest::IsNot:
        return value != gate.Value;
    case nvs::GateTest::NotZero:
        return value != 0;
    case nvs::GateTest::Zero:
        return value == 0;
    case nvs::GateTest::OneOf:
        return inSet;
    case nvs::GateTest::NoneOf:
        return !inSet;
    }
    return false;
}

class NvsMapAgreement : public ::testing::TestWithParam<size_t> {};

TEST_P(NvsMapAgreement, TheWritersItNamesLeaveTheAreaTheRunLeaves) {
    const Variant& v = VARIANTS[GetParam()];
    model::Board board = GeneratedBoard(v, GeneratedSetup(v, 12 + GetParam()), 12 + GetParam());
    sim::ExplainedRun run = sim::RunAndEvaluate(board);
    ASSERT_EQ(run.result.nvsAtEnd.size(), GLOBAL_NVS_AREA_SIZE);
    EXPECT_EQ(Disagreements(run.result.nvsAtEntry, run.evaluation.atEntry),
              std::vector<std::string>{});
    EXPECT_EQ(Disagreements(run.result.nvsAtEnd, run.evaluation.atEnd), std::vector<std::string>{});
    EXPECT_EQ(run.evaluation.unlisted, std::vector<std::string>{});
    // Each byte's writers wrote in the order the map lists them, so "overwritten by" is true.
    EXPECT_EQ(run.evaluation.outOfOrder, std::vector<std::string>{});
    // What the driver noted for each writer's conditions agrees with what it wrote: a writer that
    // wrote read every gate it writes under and found it as it needs, and one that did not write
    // read at least one gate that kept it; so explain gives every silent writer a reason that
    // the record holds.
    const sim::NvsMap& map = sim::TheNvsMap();
    std::vector<std::string> contradicted;
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        const sim::Writer& writer = map.Writers()[w];
        bool ran = run.evaluation.outcomes[w].ran;
        size_t unmet = 0;
        for (const sim::Condition& c : writer.conditions) {
            sim::Recorded recorded = sim::RecordedOutcome(c, run.context);
            unmet += recorded == sim::Recorded::Unmet ? 1 : 0;
            if (ran && recorded != sim::Recorded::Met) {
                contradicted.push_back(sim::Hex(writer.offset) + " " + sim::WriterLine(writer) +
                                       ": wrote, and the record does not show " + c.text);
            }
        }
        if (!ran && unmet == 0) {
            contradicted.push_back(sim::Hex(writer.offset) + " " + sim::WriterLine(writer) +
                                   ": did not write, and the record shows no gate that kept it");
        }
    }
    EXPECT_EQ(contradicted, std::vector<std::string>{});
    // Each gate of the driver's rows holds exactly as its row says for the value it noted.
    std::vector<std::string> misread;
    for (const model::RunRecord::GateRead& read : run.result.gateReads) {
        const nvs::Gate* gate = RowGate(read.gate);
        if (gate != nullptr && !read.missing && read.holds != Expected(*gate, read.input)) {
            misread.push_back("gate at " + sim::Hex(gate->Offset) + " read " +
                              sim::Hex(read.input) +
                              (read.holds ? " and held" : " and did not hold"));
        }
    }
    EXPECT_EQ(misread, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(GeneratedBoards, NvsMapAgreement,
                         ::testing::Range<size_t>(0, std::size(VARIANTS)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Variant" + std::to_string(info.param);
                         });

// Between them the variants run every writer of the map, so the agreement covers them all.
TEST(NvsMap, TheGeneratedBoardsRunEveryWriter) {
    const sim::NvsMap& map = sim::TheNvsMap();
    std::vector<bool> ran(map.Writers().size()), skipped(map.Writers().size());
    for (size_t i = 0; i < std::size(VARIANTS); ++i) {
        model::Board board =
            GeneratedBoard(VARIANTS[i], GeneratedSetup(VARIANTS[i], 12 + i), 12 + i);
        sim::ExplainedRun run = sim::RunAndEvaluate(board);
        for (size_t w = 0; w < map.Writers().size(); ++w) {
            (run.evaluation.outcomes[w].ran ? ran : skipped)[w] = true;
        }
    }
    // The second half of a GUID field needs a text of five fields, and no conversion writes the
    // texts: no board reaches these three.
    const std::set<size_t> unreachable = {0x633, 0x643, 0x653};
    std::vector<std::string> neverRan;
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        if (!ran[w] && unreachable.count(map.Writers()[w].offset) == 0) {
            neverRan.push_back(sim::Hex(map.Writers()[w].offset) + " " +
                               sim::WriterLine(map.Writers()[w]));
        }
    }
    EXPECT_EQ(neverRan, std::vector<std::string>{});
}

// A field's named origin is where its value comes from: changing that "Setup" byte alone changes
// the field in a fresh run, and the map still agrees with the whole area.
TEST(NvsMap, ChangingTheSetupByteAFieldIsTracedToChangesThatField) {
    const Variant& v = VARIANTS[0];
    std::vector<uint8_t> setup = GeneratedSetup(v, 12);
    sim::ExplainedRun base = sim::RunAndEvaluate(GeneratedBoard(v, setup, 12));
    const sim::NvsMap& map = sim::TheNvsMap();

    // Each traced Setup byte, with the fields whose final writer copies from it.
    std::map<size_t, std::set<size_t>> fieldsBySetupByte;
    for (const sim::NvsField& field : map.Fields()) {
        int giver = base.evaluation.lastWriter[field.offset];
        if (giver < 0 || map.Writers()[giver].kind != sim::WriterKind::Copy) {
            continue;
        }
        const sim::Input& input = map.Writers()[giver].inputs.at(0);
        if (input.origin.rfind("Setup[", 0) == 0) {
            fieldsBySetupByte[std::stoul(input.origin.substr(6), nullptr, 16)].insert(field.offset);
        }
    }
    ASSERT_GT(fieldsBySetupByte.size(), 400u);

    std::vector<std::string> unmoved, disagreeing;
    for (const auto& [setupOffset, fields] : fieldsBySetupByte) {
        std::vector<uint8_t> changed = setup;
        changed[setupOffset] ^= 0x5A;
        model::Board board = GeneratedBoard(v, changed, 12);
        sim::ExplainedRun run = sim::RunAndEvaluate(board);
        for (size_t offset : fields) {
            const sim::NvsField* field = map.FieldAt(offset);
            bool moved = !std::equal(run.result.nvsAtEnd.begin() + field->offset,
                                     run.result.nvsAtEnd.begin() + field->offset + field->size,
                                     base.result.nvsAtEnd.begin() + field->offset);
            if (!moved) {
                unmoved.push_back("Setup " + sim::Hex(setupOffset) + " -> NVS " + sim::Hex(offset));
            }
        }
        if (!Disagreements(run.result.nvsAtEnd, run.evaluation.atEnd).empty()) {
            disagreeing.push_back("Setup " + sim::Hex(setupOffset));
        }
    }
    EXPECT_EQ(unmoved, std::vector<std::string>{});
    EXPECT_EQ(disagreeing, std::vector<std::string>{});
}

} // namespace
