/*
 * Rounds a figure to a number of decimals, handing NaN and infinities back unchanged.
 */
#include "resolution.h"

#include <cmath>

namespace loadpanel::protocol {

double Rounded(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value;
    }
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace loadpanel::protocol
