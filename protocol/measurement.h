#pragma once
// One accepted reading as numbers, for everything after the display: the chart, the data file, the test run,
// the command line and the broker. Raw register units are kept, so nothing is rounded twice and a long run
// stays small (a 50-hour run at two readings a second is 360,000 of these).

#include <array>
#include <cstdint>
#include <string>

namespace loadpanel::protocol {

struct Measurement {
    std::int64_t acceptedMs = 0; // when the reply was accepted: ms since the Unix epoch
    std::uint32_t capacityMah = 0;
    std::uint32_t energyMwh = 0;
    std::uint32_t dischargeSeconds = 0; // registers 10..12 as h * 3600 + min * 60 + s
    std::uint16_t currentMa = 0;
    std::uint16_t voltage10mV = 0;
    std::uint16_t powerMw = 0;
    std::uint16_t resistanceMohm = 0;
    std::uint16_t temperatureC = 0;
    std::uint16_t status = 0; // register 9 as read: 0 none, 1 UVLO, 2 OPP, 4 OTP
    bool outputOn = false;    // register 17 == 1

    double CurrentA() const { return currentMa / 1000.0; }
    double VoltageV() const { return voltage10mV / 100.0; }
    double PowerW() const { return powerMw / 1000.0; }
    double CapacityAh() const { return capacityMah / 1000.0; }
    double EnergyWh() const { return energyMwh / 1000.0; }
    double ResistanceMohm() const { return resistanceMohm; }
    double TemperatureC() const { return temperatureC; }
};
static_assert(sizeof(Measurement) <= 40, "kept by the hundred thousand");

// The numbers of a decoded read block; registers index = register number 0..17.
Measurement MeasurementOf(const std::array<std::uint16_t, 18>& registers, std::int64_t acceptedMs);

// What changed from one reading to the next, as a set of bits.
enum MeasurementEvent : std::uint8_t {
    kEventNone = 0,
    kEventOutputOn = 1 << 0,
    kEventOutputOff = 1 << 1, // switched off with no protection reported
    kEventTripUvlo = 1 << 2,
    kEventTripOpp = 1 << 3,
    kEventTripOtp = 1 << 4,
    kEventClear = 1 << 5, // the counters went back (capacity, energy or discharge time fell)
    kEventGap = 1 << 6,   // no accepted reading for longer than kGapMs before this one
};
using MeasurementEvents = std::uint8_t;

// The protection a status names: "none", "UVLO", "OPP", "OTP", or "code N" for one the module does not document.
std::string ProtectionWord(std::uint16_t status);

// A stretch with no accepted reading longer than this is a gap, not a line.
constexpr std::int64_t kGapMs = 2000;

// The events between two consecutive readings. A first reading (no previous) reports a protection it shows.
MeasurementEvents EventsBetween(const Measurement* previous, const Measurement& current);

// The one word a data-file row carries ("" for none): a trip before an output change, before a clear,
// before a gap.
const char* PrimaryEventWord(MeasurementEvents events);

// Every word of a set, in that order; for markers that show all of them.
std::array<const char*, 7> EventWords();

} // namespace loadpanel::protocol
