#pragma once
// Where a running program is and when it should end, for the window's indicator, loadctl's progress line and
// the broker's state.

#include "measurement_store.h"
#include "program_engine.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace loadpanel::runcontrol {

struct ProgramProgress {
    int step = -1;     // the engine's step index (steps[step]); -1 before the first
    int stepCount = 0; // the program's steps, loops among them
    capacity::StepKind kind = capacity::StepKind::kCc;
    double stepElapsedS = 0.0;
    // The end condition nearest to ending the step ("电压 ≤ 3.00 V") and how far it has come, 0 to 1; empty
    // text and no progress when the step has none to measure (a prompt, a monitor without limits).
    QString nextEnd;
    std::optional<double> stepProgress;
    // When the program is expected to end, ms since the Unix epoch: the running step's end from its progress,
    // then each later step's time as it last ran or its time limit; empty while something is unknown.
    std::optional<qint64> estimatedEndMs;
    double elapsedS = 0.0; // since the program started
    int cycle = 0;         // the latest loop pass completed (CycleResult::cycle), 0 before any
};

// The progress of `engine` at `nowMs`; `store` holds its readings from `firstReading` on.
ProgramProgress ProgressOf(const capacity::ProgramEngine& engine, const protocol::MeasurementStore& store,
                           std::size_t firstReading, qint64 nowMs);

} // namespace loadpanel::runcontrol
