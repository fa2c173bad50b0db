/*
 * Gathers what a finished or recovered program run is reported by. OutcomeOf unpacks a summary
 * that may carry program results, ProgramFileFor derives a path from the settings journal's, and
 * LastStartedStep reads the step reached out of the data file. They share no state and can be
 * called in any order.
 */
#include "program_outcome.h"

#include <fstream>
#include <sstream>

namespace loadpanel::runcontrol {

ProgramOutcome OutcomeOf(const capacity::Summary& summary) {
    ProgramOutcome outcome;
    outcome.summary = summary;
    outcome.interrupted = summary.reason == capacity::StopReason::kInterrupted;
    // Without program results the defaults stay: cause kNone, endStep -1 and no steps.
    if (summary.program) {
        const capacity::ProgramResults& results = *summary.program;
        outcome.program = results.program;
        outcome.cause = results.cause;
        outcome.endStep = results.endStep;
        outcome.steps = results.steps;
        outcome.cycles = results.cycles;
        outcome.writes = results.writes;
        outcome.regulationWrites = results.regulationWrites;
    }
    return outcome;
}

std::string ProgramFileFor(const capacity::CapacityFiles& files) {
    const std::string suffix = capacity::kSettingsSuffix;
    return files.settings.substr(0, files.settings.size() - suffix.size()) + ".program.json";
}

int LastStartedStep(const std::string& dataFilePath) {
    std::ifstream in(dataFilePath, std::ios::binary);
    std::string line;
    int last = -1;
    static const std::string kWord = "step_start:";
    while (std::getline(in, line)) {
        if (in.eof()) {
            break; // a last line without its end: the row a crash cut short
        }
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) {
            continue;
        }
        // Splitting at whitespace also drops the carriage return of a CRLF line end.
        std::istringstream words(line.substr(comma + 1));
        std::string word;
        while (words >> word) {
            if (word.compare(0, kWord.size(), kWord) == 0) {
                // std::stoi throws on a missing or oversized number; such a word is skipped and
                // the earlier step stands.
                try {
                    const int number = std::stoi(word.substr(kWord.size()));
                    // Numbers in the file count from 1: "step_start:3" gives index 2.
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
