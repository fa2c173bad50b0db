#pragma once

#include <QString>

namespace loadpanel::session {

// The three preset boxes, in the order current (A), cut-off voltage (V), power limit (W).
struct PresetTexts {
    QString current;
    QString voltage;
    QString power;
};

struct PresetResult {
    bool ok = false;       // false: some box holds a text that is not a number; nothing else is set
    PresetTexts boxes;     // what the boxes show afterwards
    double setCurrent = 0; // scaled to register units: mA
    double setVoltage = 0; // 10 mV
    double setPower = 0;   // 10 mW
};

// A number as the preset boxes hold it: digits with at most one point, at least one digit.
bool IsPresetNumber(const QString& text);

// Fixed-point text of a preset number with the given decimals, rounding half away from zero on the
// decimal digits themselves (so "1.235" gives 1.24 at two decimals, as typed).
QString FormatPreset(const QString& number, int decimals);

// Defaults for empty boxes, then the limits, then the display patterns, then the scaling.
PresetResult NormalisePresets(const PresetTexts& boxes);

} // namespace loadpanel::session
