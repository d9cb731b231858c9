// The driver's record of its NVS writes: on the project's boards and on generated boards, the
// noted writes laid over an empty area in order give exactly the area the run left when the
// entry returned and after End-of-DXE, so no write of the driver goes unnoted; and each noted
// gate read is the value the gate's source holds.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "generated_boards.h"
#include "sim/explain.h"
#include "sim/simulation.h"
#include "sim_command_support.h"

namespace {

std::vector<uint8_t> Replayed(const sim::SimulationResult& result, size_t writes) {
    std::vector<uint8_t> area(GLOBAL_NVS_AREA_SIZE, 0);
    for (size_t w = 0; w < writes; ++w) {
        const model::RunRecord::NvsWrite& write = result.nvsWrites[w];
        EXPECT_LE(write.destination + write.bytes.size(), area.size());
        std::copy(write.bytes.begin(), write.bytes.end(), area.begin() + write.destination);
    }
    return area;
}

void ExpectRecordGivesTheArea(const model::Board& board, const std::string& name) {
    sim::SimulationResult result = sim::RunBoard(board);
    SCOPED_TRACE(name);
    ASSERT_EQ(result.nvsAtEnd.size(), GLOBAL_NVS_AREA_SIZE);
    EXPECT_EQ(Replayed(result, result.nvsWritesAtEntry), result.nvsAtEntry);
    EXPECT_EQ(Replayed(result, result.nvsWrites.size()), result.nvsAtEnd);
}

TEST(RunRecord, TheNotedWritesGiveTheAreaAtEntryAndAtEnd) {
    for (const char* name : {"default", "h_series"}) {
        ExpectRecordGivesTheArea(sim_report_test::LoadBoard(name), name);
    }
    for (size_t n = 0; n < 8; ++n) {
        model::BoardSource source;
        source.name = "generated board " + std::to_string(n);
        source.text = generated_boards::NthBoardText(n);
        ExpectRecordGivesTheArea(model::ParseBoard(source), source.name);
    }
}

// A gate on a record byte notes the byte the converted record holds; a gate on a missing record
// notes that it read nothing.
TEST(RunRecord, AGateNotesTheByteItRead) {
    sim::SimulationResult result = sim::RunBoard(sim_report_test::LoadBoard("default"));
    const std::vector<uint8_t>* systemConfig = nullptr;
    for (const sim::Record& record : result.records) {
        if (record.name == "SystemConfig") {
            systemConfig = &record.bytes;
        }
    }
    ASSERT_NE(systemConfig, nullptr);
    size_t recordGates = 0;
    // The configuration fill's own gates, which read SystemConfig.
    std::set<const void*> gates;
    for (const nvs::FillStep& step : nvs::CONFIGURATION_FILL_STEPS) {
        if (step.Kind == nvs::StepKind::Copies) {
            gates.insert({&step.Copies->Also, &step.Copies->When});
        } else if (step.Kind == nvs::StepKind::Select) {
            gates.insert({&step.Select->Also, &step.Select->When, &step.Select->OrWhen});
        }
    }
    for (const model::RunRecord::GateRead& read : result.gateReads) {
        if (gates.count(read.gate) == 0) {
            continue;
        }
        const auto& gate = *static_cast<const nvs::Gate*>(read.gate);
        if (gate.Reads == nvs::Probe::RecordByte && gate.Source == records::SC) {
            ++recordGates;
            EXPECT_FALSE(read.missing);
            EXPECT_EQ(read.input, (*systemConfig)[gate.Offset]) << "SystemConfig " << gate.Offset;
            EXPECT_EQ(read.holds, nvs::GateHoldsFor(gate, read.input));
        }
    }
    EXPECT_GT(recordGates, 5u);
}

} // namespace

namespace {

model::Board BoardOfText(const std::string& text) {
    model::BoardSource source;
    source.name = "test board";
    source.text = text;
    return model::ParseBoard(source);
}

// explain tells what the driver's probe found: a second chip's id behind an index port that reads
// back 0xFF is no chip, so the late constant stays; the same id behind a decoded index port is.
TEST(RunRecord, ExplainTellsTheSuperIoChipTheDriverFound) {
    struct Case {
        const char* superio;
        const char* value; // NVS[0x38]
        const char* givenBy;
    };
    const Case cases[] = {
        {R"({"index": "0xFF", "data": "0xF4"})", "= 0x0", "given by 1. platform"},
        {R"({"index": "0x20", "data": "0xF4"})", "= 0x1", "given by 2. platform"},
        {R"({"index": "0x20", "data": "0xF1"})", "= 0x1", "given by 2. platform"},
        {R"({"index": "0x20", "data": "0xEA"})", "= 0x0", "given by 1. platform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.superio);
        sim::ExplainedRun run =
            sim::RunAndEvaluate(BoardOfText(std::string(R"({"superio": )") + c.superio + "}"));
        std::string text = sim::ExplainNvs(run, 0x38);
        EXPECT_TRUE(sim_report_test::Has(text, c.value)) << text;
        EXPECT_TRUE(sim_report_test::Has(text, c.givenBy)) << text;
        EXPECT_FALSE(sim_report_test::Has(text, "warning")) << text;
        EXPECT_FALSE(sim_report_test::Has(text, "holds no write by it")) << text;
    }
}

} // namespace
