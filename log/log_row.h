#pragma once
// One reading as the window shows it, ready to be logged.

#include <array>
#include <string>

namespace loadpanel::log {

// Columns 3..10 of a log row, exactly as displayed (units included): AI_SHOW elements 0, 1, 2, 7, 5, 3, 4 and
// the discharge time " hh:mm:ss" with its leading space.
struct LogRowTexts {
    std::array<std::string, 8> cells;
};

// Builds the row from the display captions in screen order; the discharge time is " " + h + ":" + m + ":" + s.
LogRowTexts MakeLogRowTexts(const std::string& current, const std::string& voltage, const std::string& power,
                            const std::string& temperature, const std::string& resistance, const std::string& capacity,
                            const std::string& energy, const std::string& hours, const std::string& minutes,
                            const std::string& seconds);

} // namespace loadpanel::log
