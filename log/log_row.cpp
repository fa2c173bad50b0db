/*
 * Packs the display captions unchanged into the eight cells of a row and joins the three time
 * parts into the last one, so "01", "02", "03" become " 01:02:03".
 */
#include "log_row.h"

namespace loadpanel::log {

LogRowTexts MakeLogRowTexts(const std::string& current, const std::string& voltage, const std::string& power,
                            const std::string& temperature, const std::string& resistance, const std::string& capacity,
                            const std::string& energy, const std::string& hours, const std::string& minutes,
                            const std::string& seconds) {
    return LogRowTexts{{current, voltage, power, temperature, resistance, capacity, energy,
                        " " + hours + ":" + minutes + ":" + seconds}};
}

} // namespace loadpanel::log
