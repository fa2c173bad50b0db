#pragma once

#include "preset_limits.h"

#include <QString>

#include <optional>

namespace loadpanel::session {

// The three preset boxes' texts, in the order current (A), cut-off voltage (V), power limit (W): the view's side of
// protocol::Presets.
struct PresetTexts {
    QString current;
    QString voltage;
    QString power;
};

// A number as the preset boxes hold it: digits with at most one point, at least one digit.
bool IsPresetNumber(const QString& text);

// Fixed-point text of a preset number with the given decimals, rounding half away from zero on the
// decimal digits themselves (so "1.235" gives 1.24 at two decimals, as typed).
QString FormatPreset(const QString& number, int decimals);

// Defaults for empty boxes, then the limits, then the display patterns: the boxes as they show afterwards. Then the
// scaling, the rule book's (ties to even). Nothing when some box holds a text that is not a number; the boxes are
// then left as they were.
std::optional<protocol::Presets> NormalisePresets(PresetTexts& boxes);

// The boxes' texts of presets as the registers hold them, at each register's resolution.
PresetTexts PresetTextsOf(const protocol::Presets& presets);

} // namespace loadpanel::session
