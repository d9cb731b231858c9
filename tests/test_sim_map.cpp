// The NVS map against the driver's record: on generated boards whose inputs are all distinct
// random values, every recorded write belongs to a writer the map lists, the recorded writes
// leave exactly the area the run leaves, and each writer's conditions hold exactly when the
// record has it write; and changing the one "Setup" byte that the map says a field comes from
// changes that field in a fresh run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "driver/nvs/global_nvs_area.h"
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
    // The conditions the map shows for each writer hold exactly when the driver's record has it
    // write: explain's reasons never contradict what the driver did.
    const sim::NvsMap& map = sim::TheNvsMap();
    std::vector<std::string> contradicted;
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        bool hold = true;
        for (const sim::Condition& c : map.Writers()[w].conditions) {
            hold = hold && c.holds(run.context);
        }
        if (hold != run.evaluation.outcomes[w].ran) {
            contradicted.push_back(sim::Hex(map.Writers()[w].offset) + " " +
                                   sim::WriterLine(map.Writers()[w]) +
                                   (hold ? ": did not write" : ": wrote"));
        }
    }
    EXPECT_EQ(contradicted, std::vector<std::string>{});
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
