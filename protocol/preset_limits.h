#pragma once

namespace loadpanel::protocol {

// The range a preset may take, and its register scale. The window clamps into these; loadctl refuses outside.
struct PresetLimit {
    double lower; // the window raises a value not greater than this to it
    double upper;
    const char* lowerText;
    const char* upperText;
    const char* unit;
    double scale; // register units per unit: mA, 10 mV, 10 mW
};

constexpr PresetLimit kCurrentLimit{0.01, 5, "0.01", "5", "A", 1000};
constexpr PresetLimit kCutoffLimit{0.1, 30, "0.1", "30", "V", 100};
constexpr PresetLimit kPowerLimit{1, 30, "1", "30", "W", 100};

} // namespace loadpanel::protocol
