#pragma once
// What a program run leaves beside its log besides a capacity test's files: the program itself, and the
// summary's "program" section (its name, where and why it ended, the writes it made).

#include "capacity_files.h"
#include "program.h"
#include "program_engine.h"
#include "summary.h"
#include "summary_writer.h"

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::runcontrol {

// A finished (or recovered) program: the capacity test's summary of the whole run and the engine's results.
struct ProgramOutcome {
    capacity::Program program;
    capacity::Summary summary; // settings, counters, voltages; its reason from the program's end
    capacity::EndCause cause = capacity::EndCause::kNone;
    int endStep = -1;         // the step it ended in (steps[endStep]); -1 before the first began
    bool interrupted = false; // a crash cut it short: the step it reached is endStep, its results are not known
    std::vector<capacity::StepResult> steps;
    std::vector<capacity::CycleResult> cycles;
    int writes = 0;
    int regulationWrites = 0;
};

ProgramOutcome OutcomeOf(const capacity::Program& program, const capacity::ProgramEngine& engine,
                         capacity::Summary summary);

// The program's file beside its log: "<log>.program.json", written at the start beside the settings journal.
std::string ProgramFileFor(const capacity::CapacityFiles& files);

// The summary file's text of a program run: the capacity test's, with the "program" section.
std::string ProgramSummaryJson(const ProgramOutcome& outcome, capacity::SummaryTexts texts);
// The same as the summary writer of capacity_results, for the summary it is given (the report's flag changes).
SummaryText ProgramSummaryText(const ProgramOutcome& outcome);

// A summary's text with a "program" section given as JSON text; and the section a summary file holds ("" for none),
// kept as it is when its report is written again.
std::string SummaryWithSection(const capacity::Summary& summary, capacity::SummaryTexts texts,
                               const std::string& sectionJson);
std::string StoredProgramSection(const std::string& summaryFileText);

// The step a data file's event column says was under way last: the index of its last "step_start:N"; -1 for none.
int LastStartedStep(const std::string& dataFilePath);

} // namespace loadpanel::runcontrol
