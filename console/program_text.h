#pragma once
// A program step in a few words, for the editor's table and the running program's indicator.

#include "program.h"

#include <QString>

namespace loadpanel::console {

// What the step does: "1.000 A", "5.00 W", "I1 0.2 C → I2 1 C ×3", the prompt's text, "→ discharge ×3".
QString StepSettingText(const capacity::Program& program, const capacity::ProgramStep& step);
// Its end conditions, each in a few characters: "V ≤ 3.000 V, t ≥ 600 s"; "" for none.
QString StepUntilText(const capacity::ProgramStep& step);
// What comes after it: the next step, the end, or the step a jump names.
QString StepNextText(const capacity::ProgramStep& step);

} // namespace loadpanel::console
