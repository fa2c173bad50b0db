// Program files: the examples read, and a table of bad files each refused with the field's JSON path and line.
#include "program_end.h"
#include "program_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <set>
#include <sstream>

namespace loadpanel::capacity {
namespace {

// A path that cannot be opened gives an empty string and raises no failure here, so a wrong path
// first shows when the text is parsed.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns each reported problem into a test failure, so callers expect a good file and need not look
// at the problem list. The failures don't stop the test: the caller goes on with whatever is
// returned.
Program Read(const std::string& text) {
    std::vector<ProgramProblem> problems;
    const std::optional<Program> program = ReadProgramJson(text, problems);
    for (const ProgramProblem& p : problems) {
        ADD_FAILURE() << ProblemText(p);
    }
    // A refused text yields a default Program, which is why a caller should assert the number of
    // steps before it indexes them.
    return program.value_or(Program{});
}

TEST(ProgramFile, TheExamplesReadAsTheyAreWritten) {
    const std::string folder = PROGRAMS_DIR;
    const Program capacity = Read(ReadText(folder + "/capacity_test.json"));
    // ASSERT and not EXPECT: with a wrong count the test must stop before steps[0] is touched.
    ASSERT_EQ(capacity.steps.size(), 1u);
    EXPECT_EQ(capacity.steps[0].kind, StepKind::kCc);
    EXPECT_DOUBLE_EQ(capacity.steps[0].current.amperes.value(), 1.0);
    EXPECT_DOUBLE_EQ(capacity.cutoffV, 3.0);

    const Program cp = Read(ReadText(folder + "/cp_discharge.json"));
    ASSERT_EQ(cp.steps.size(), 1u);
    EXPECT_EQ(cp.steps[0].kind, StepKind::kCp);
    EXPECT_DOUBLE_EQ(cp.steps[0].powerW, 5.0);
    EXPECT_DOUBLE_EQ(cp.steps[0].until.voltageBelowV.value(), 3.0);
    EXPECT_EQ(cp.steps[0].until.voltageReadings, 3);
    EXPECT_DOUBLE_EQ(cp.safety.minVoltageV.value(), 2.9);

    const Program pulses = Read(ReadText(folder + "/ir_pulses.json"));
    ASSERT_EQ(pulses.steps.size(), 7u);
    EXPECT_EQ(pulses.steps[6].kind, StepKind::kPulse);
    // CurrentA needs the program as well as the current, because a current may be given as a C
    // rate and becomes amperes only through the rated capacity.
    EXPECT_DOUBLE_EQ(CurrentA(pulses, pulses.steps[0].pulse.i2), 2.6);
    EXPECT_DOUBLE_EQ(CurrentA(pulses, pulses.steps[3].pulse.i1), 0.52);

    const Program cycles = Read(ReadText(folder + "/three_cycles.json"));
    ASSERT_EQ(cycles.steps.size(), 3u);
    EXPECT_EQ(cycles.steps[2].kind, StepKind::kLoop);
    EXPECT_EQ(cycles.steps[2].times, 3);
    // The window is derived from the rate: a voltage that moves 1 mV in a minute needs 10 minutes,
    // or 600 s, to move by one 10 mV step. A shorter window could not tell that rate from no
    // change.
    EXPECT_DOUBLE_EQ(DvdtWindowS(cycles.steps[1].until), 600.0); // long enough for 1 mV/min at 10 mV
}

// One refused file: the steps text put into ProgramWith, and what the first reported problem must
// say about it.
struct BadFile {
    const char* name;
    const char* steps; // the steps array's text, inside a program otherwise good
    // The JSON path, with array indexes counted from 0. For a field that is absent but needed, it
    // is the path the field would have had.
    const char* path;
    int line; // in the whole file: the steps begin on line 2
    // A fragment looked for inside the message, so the rest of the wording can change without
    // touching the table.
    const char* message;
};

// Its name, not its bytes, in the test names.
void PrintTo(const BadFile& row, std::ostream* out) {
    *out << row.name;
}

std::string ProgramWith(const char* steps) {
    return std::string(
               "{\"format\": \"loadpanel-program\", \"version\": 1, \"rated_capacity_mah\": null,\n\"steps\": ") +
           steps + "}\n";
}

class ProgramFileRefuses : public testing::TestWithParam<BadFile> {};

// Judges the first problem alone; a row may cause further ones without failing. The order in which
// the reader reports is therefore part of what is tested.
TEST_P(ProgramFileRefuses, NamesTheFieldAndItsLine) {
    const BadFile& row = GetParam();
    std::vector<ProgramProblem> problems;
    EXPECT_FALSE(ReadProgramJson(ProgramWith(row.steps), problems).has_value());
    // Stops the test before problems[0] is read from an empty list.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].path, row.path);
    EXPECT_EQ(problems[0].line, row.line);
    EXPECT_NE(problems[0].message.find(row.message), std::string::npos) << problems[0].message;
    EXPECT_NE(ProblemText(problems[0]).find(row.path), std::string::npos);
}

// To work out a row's line, start at 2 and add the newlines ahead of the faulty field:
// unknown_until_field has three, so 5. Where the field is absent, as in rest_without_end, the line
// is that of the step which lacks it. The names become test names, so each must be unique and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFileRefuses,
    testing::Values(
        BadFile{
            "unknown_until_field",
            "[{\"kind\": \"rest\", \"until\": {\"time_s\": 5}},\n {\"kind\": \"rest\", \"until\": {\"time_s\": 5}},\n"
            " {\"kind\": \"cc\", \"current_a\": 1,\n  \"until\": {\"voltage_v_belw\": 3.0}}]",
            "steps[2].until.voltage_v_belw", 5, "unknown field"},
        BadFile{"field_of_another_kind", "[\n{\"kind\": \"rest\", \"power_w\": 5, \"until\": {\"time_s\": 5}}]",
                "steps[0].power_w", 3, "unknown field"},
        BadFile{"wrong_type", "[{\"kind\": \"cp\",\n \"power_w\": \"five\"}]", "steps[0].power_w", 3,
                "must be a number"},
        BadFile{"unknown_kind", "[{\"kind\": \"cv\"}]", "steps[0].kind", 2, "must be one of"},
        BadFile{"c_rate_without_rated_capacity", "[{\"kind\": \"cc\",\n \"current_c\": 0.5}]", "steps[0].current_c", 3,
                "rated_capacity_mah"},
        BadFile{"pulse_defaults_need_rated_capacity", "[{\"kind\": \"pulse\"}]", "steps[0].i1_c", 2,
                "rated_capacity_mah"},
        BadFile{"current_above_module", "[{\"kind\": \"cc\", \"current_a\": 7}]", "steps[0].current_a", 2, "outside"},
        BadFile{"both_amperes_and_rate", "[{\"kind\": \"cc\", \"current_a\": 1, \"current_c\": 1}]",
                "steps[0].current_c", 2, "not both"},
        BadFile{"jump_to_nothing", "[{\"kind\": \"rest\", \"until\": {\"time_s\": 5},\n \"next\": \"nowhere\"}]",
                "steps[0].next", 3, "no step has the id"},
        BadFile{"loop_forward",
                "[{\"kind\": \"loop\", \"to\": \"later\", \"times\": 2},\n"
                "{\"id\": \"later\", \"kind\": \"rest\", \"until\": {\"time_s\": 5}}]",
                "steps[0].to", 2, "earlier step"},
        BadFile{"rest_without_end", "[{\"kind\": \"rest\"}]", "steps[0].until", 2, "a rest needs"},
        BadFile{"prompt_without_text", "[{\"kind\": \"prompt\"}]", "steps[0].text", 2, "needs the text"},
        BadFile{"dvdt_window_too_short",
                "[{\"kind\": \"rest\", \"until\": {\"dvdt_mv_per_min_below\": 1,\n \"dvdt_window_s\": 60}}]",
                "steps[0].until.dvdt_window_s", 3, "at least 600 s"},
        BadFile{"pulse_too_close", "[{\"kind\": \"pulse\", \"i1_a\": 0.2, \"i2_a\": 1,\n \"spacing_s\": 5}]",
                "steps[0].spacing_s", 3, "at least hold_s"},
        BadFile{"no_steps", "[]", "steps", 2, "at least one step"},
        BadFile{"not_json", "[{\"kind\": \"cc\",, }]", "", 2, "not JSON"}),
    [](const testing::TestParamInfo<BadFile>& row) { return std::string(row.param.name); });

TEST(ProgramFile, RefusesAnotherFormatANewerVersionAndUnknownTopFields) {
    std::vector<ProgramProblem> problems;
    // The empty steps array is a fault as well, as the no_steps row shows, but it isn't among the
    // two problems counted below. The version and the unknown field are both reported in one pass,
    // so the reader doesn't stop at the first of them.
    EXPECT_FALSE(ReadProgramJson(
        "{\"format\": \"loadpanel-program\", \"version\": 2,\n \"steps\": [],\n \"colour\": 1}", problems));
    ASSERT_EQ(problems.size(), 2u); // the check of the values waits until the file reads
    EXPECT_EQ(problems[0].path, "version");
    EXPECT_NE(problems[0].message.find("newer"), std::string::npos);
    EXPECT_EQ(problems[1].path, "colour");
    EXPECT_EQ(problems[1].line, 3);
    // The list still holds the two earlier problems when it is passed again. That index 0 is
    // "format" after the next call shows that a read starts the list afresh and does not append.
    EXPECT_FALSE(ReadProgramJson("[1, 2]", problems));
    EXPECT_FALSE(ReadProgramJson("{\"format\": \"other\", \"version\": 1, \"steps\": []}", problems));
    EXPECT_EQ(problems.at(0).path, "format");
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// The words files and scripts see: one each, and a kind read back from its own word.
TEST(ProgramWords, EachCauseAndKindHasAWordOfItsOwn) {
    std::set<std::string> words;
    // Walks the causes by number, so it relies on the enumerators following each other without
    // gaps from kVoltageBelow to kStopped. A cause added after kStopped would be left out until
    // this bound is moved.
    for (int c = static_cast<int>(EndCause::kVoltageBelow); c <= static_cast<int>(EndCause::kStopped); ++c) {
        const std::string word = EndCauseWord(static_cast<EndCause>(c));
        EXPECT_FALSE(word.empty()) << c;
        // The insert reports false for a word already in the set, which is how two causes sharing
        // a word are caught.
        EXPECT_TRUE(words.insert(word).second) << word;
        // Ties EndsProgram to the order of the enum: causes below kCompleted end a step, those
        // from kCompleted on end the program. A new cause has to be placed on the right side of
        // that border.
        EXPECT_EQ(EndsProgram(static_cast<EndCause>(c)), c >= static_cast<int>(EndCause::kCompleted)) << word;
    }
    EXPECT_STREQ(EndCauseWord(EndCause::kNone), "");
    for (StepKind kind : {StepKind::kCc, StepKind::kCp, StepKind::kCr, StepKind::kRest, StepKind::kPulse,
                          StepKind::kMonitor, StepKind::kPrompt, StepKind::kLoop}) {
        StepKind read = StepKind::kCc;
        ASSERT_TRUE(StepKindOfWord(StepKindWord(kind), read)) << StepKindWord(kind);
        EXPECT_EQ(read, kind);
    }
    StepKind unused = StepKind::kCc;
    // Words match by case: files write "cc", and "CC" is no kind.
    EXPECT_FALSE(StepKindOfWord("CC", unused));
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// What is written reads back as the same program: the examples, and one with every field away from its default.
TEST(ProgramFile, AWrittenProgramReadsBackTheSame) {
    std::vector<std::string> texts;
    for (const char* name : {"capacity_test", "cp_discharge", "ir_pulses", "three_cycles"}) {
        texts.push_back(ReadText(std::string(PROGRAMS_DIR) + "/" + name + ".json"));
    }
    // Built in code, since the examples leave many fields at their defaults, where a field lost in
    // writing would come back unchanged.
    Program full;
    full.name = "every field";
    full.ratedCapacityMah = 3000;
    full.cutoffV = 2.5;
    full.powerLimitW = 20;
    // These brace lists fill the members by position, so reordering or inserting a member in the
    // structs shifts the values here.
    full.safety = {2.6, std::nullopt, 7200};
    full.regulation = {2.0, 0.02, 3.0};
    ProgramStep cc;
    cc.id = "a";
    cc.current.cRate = 0.5;
    cc.until = {3.0, 4.1, 2, 0.05, 4, 60.0, 1.0, 4.0, false, 5.0, 300.0};
    // No step has the id "end", and Read would fail on a jump to an unknown id, so "end" is
    // accepted as a target in its own right.
    cc.next = "end";
    ProgramStep pulse;
    pulse.kind = StepKind::kPulse;
    // The first current is in amperes and the second a C rate, so both forms pass through the
    // writer; the rate is allowed because the rated capacity is set above.
    pulse.pulse = {Current{0.3, std::nullopt}, Current{std::nullopt, 1.5}, 12, 4, 40, 1.5, 3, 6, 4.5, 3};
    ProgramStep prompt;
    prompt.kind = StepKind::kPrompt;
    prompt.text = "swap the cell";
    ProgramStep loop;
    loop.kind = StepKind::kLoop;
    loop.to = "a";
    loop.times = 4;
    loop.stopBelowPct = 70;
    full.steps = {cc, pulse, prompt, loop};
    texts.push_back(ProgramJson(full));
    // Compares the first writing with the second, not with the source text, whose layout and
    // omitted fields may differ from what ProgramJson writes.
    for (const std::string& text : texts) {
        const Program once = Read(text);
        const std::string written = ProgramJson(once);
        const Program twice = Read(written);
        EXPECT_EQ(ProgramJson(twice), written);
        EXPECT_EQ(twice.steps.size(), once.steps.size());
    }
    // The last text is the one made from `full`. A field that the writer dropped would be missing
    // from both writings and so compare equal; the single values below catch that.
    const Program back = Read(texts.back());
    EXPECT_FALSE(back.safety.maxTemperatureC.has_value()); // off stays off, not the default 75 °C
    EXPECT_DOUBLE_EQ(back.steps[0].until.dvdtWindowS.value(), 300.0);
    EXPECT_FALSE(back.steps[0].until.cutoff);
    EXPECT_EQ(back.steps[1].pulse.meanReadings, 6);
    EXPECT_DOUBLE_EQ(back.steps[1].pulse.i2.cRate.value(), 1.5);
    EXPECT_FALSE(back.steps[1].pulse.i2.amperes.has_value());
    EXPECT_DOUBLE_EQ(back.regulation.deadbandA, 0.02);
    EXPECT_EQ(back.steps[3].to, "a");
    EXPECT_DOUBLE_EQ(back.steps[3].stopBelowPct.value(), 70.0);
}

} // namespace
} // namespace loadpanel::capacity
