/*
 * Builds the summary file text of a program run and reads pieces of a run back from its files.
 * OutcomeOf collects the engine's results, ProgramSummaryJson makes a "program" section of them,
 * and SummaryWithSection merges that into the capacity test's JSON. ProgramSummaryText wraps the
 * same path as a callable for a later summary, while StoredProgramSection takes out a section that
 * SummaryWithSection can put in again.
 */
#include "program_summary.h"

#include "program_end.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace loadpanel::runcontrol {

ProgramOutcome OutcomeOf(const capacity::Program& program, const capacity::ProgramEngine& engine,
                         capacity::Summary summary) {
    ProgramOutcome outcome;
    outcome.program = program;
    outcome.summary = std::move(summary);
    outcome.cause = engine.Cause();
    outcome.endStep = engine.EndStep();
    outcome.steps = engine.Steps();
    outcome.cycles = engine.Cycles();
    outcome.writes = engine.Writes();
    outcome.regulationWrites = engine.RegulationWrites();
    return outcome;
}

std::string ProgramFileFor(const capacity::CapacityFiles& files) {
    const std::string suffix = capacity::kSettingsSuffix;
    return files.settings.substr(0, files.settings.size() - suffix.size()) + ".program.json";
}

std::string SummaryWithSection(const capacity::Summary& summary, capacity::SummaryTexts texts,
                               const std::string& sectionJson) {
    nlohmann::json document = nlohmann::json::parse(capacity::SummaryJson(summary, texts));
    // An empty section leaves the key out; any other text must be valid JSON, as this parse throws
    // on malformed input.
    if (!sectionJson.empty()) {
        document["program"] = nlohmann::json::parse(sectionJson);
    }
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw and leave
    // no text.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string StoredProgramSection(const std::string& summaryFileText) {
    // With exceptions off, broken text gives a discarded value, which is not an object and so ends
    // as "".
    const nlohmann::json stored = nlohmann::json::parse(summaryFileText, nullptr, false);
    return stored.is_object() && stored.contains("program") ? stored["program"].dump() : std::string();
}

std::string ProgramSummaryJson(const ProgramOutcome& outcome, capacity::SummaryTexts texts) {
    nlohmann::json section;
    section["name"] = outcome.program.name;
    section["step_count"] = outcome.program.steps.size();
    // Steps are counted from 1 in the file: index 2 is written as 3, and -1 as null.
    section["end_step"] = outcome.endStep >= 0 ? nlohmann::json(outcome.endStep + 1) : nlohmann::json(nullptr);
    // The upper bound guards the lookup when the outcome's program holds fewer steps than endStep
    // implies, as an empty one does.
    section["end_step_kind"] = outcome.endStep >= 0 && outcome.endStep < static_cast<int>(outcome.program.steps.size())
                                   ? nlohmann::json(capacity::StepKindWord(
                                         outcome.program.steps[static_cast<std::size_t>(outcome.endStep)].kind))
                                   : nlohmann::json(nullptr);
    section["end_cause"] =
        outcome.interrupted ? std::string("interrupted") : std::string(capacity::EndCauseWord(outcome.cause));
    section["interrupted"] = outcome.interrupted;
    section["writes"] = outcome.writes;
    section["regulation_writes"] = outcome.regulationWrites;
    // The per-step and per-cycle sections (outcome.steps, outcome.cycles) belong here, from the results'
    // own writers.
    return SummaryWithSection(outcome.summary, texts, section.dump());
}

SummaryText ProgramSummaryText(const ProgramOutcome& outcome) {
    // Captured by value, so the callable can outlive the outcome passed in; a copy of it then
    // takes on the summary given.
    return [outcome](const capacity::Summary& summary, capacity::SummaryTexts texts) {
        ProgramOutcome written = outcome;
        written.summary = summary;
        return ProgramSummaryJson(written, texts);
    };
}

int LastStartedStep(const std::string& dataFilePath) {
    std::ifstream in(dataFilePath, std::ios::binary);
    std::string line;
    int last = -1;
    static const std::string kWord = "step_start:";
    while (std::getline(in, line)) {
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(comma + 1));
        std::string word;
        // Several event words may share the last column, and the last valid one in the file wins:
        // "step_start:2" followed by "step_start:5" returns 4.
        while (words >> word) {
            if (word.compare(0, kWord.size(), kWord) == 0) {
                try {
                    const int number = std::stoi(word.substr(kWord.size()));
                    if (number >= 1) {
                        last = number - 1;
                    }
                } catch (const std::exception&) {
                }
            }
        }
    }
    return last;
}

} // namespace loadpanel::runcontrol
