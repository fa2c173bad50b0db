#pragma once
// How finely the module measures each quantity, as decimals of the unit every output uses, and the rounding of
// figures to it. A value derived from several readings (a mean, an interpolation, a rate) gets one decimal more.

namespace loadpanel::protocol {

constexpr int kCurrentDecimals = 3;     // A, from mA
constexpr int kVoltageDecimals = 2;     // V, from 10 mV
constexpr int kPowerDecimals = 3;       // W, from mW
constexpr int kCapacityDecimals = 3;    // Ah, from mAh
constexpr int kEnergyDecimals = 3;      // Wh, from mWh
constexpr int kResistanceDecimals = 0;  // mΩ
constexpr int kTemperatureDecimals = 0; // °C
constexpr int kSecondsDecimals = 3;     // s, from the ms of the time of acceptance
constexpr int kDerivedDecimals = 1;     // added for a value derived from several readings

// value rounded to that many decimals, halves away from zero.
double Rounded(double value, int decimals);

} // namespace loadpanel::protocol
