/*
 * Turns a block of registers into a Measurement and derives events by comparing it with the
 * reading before. EventsBetween may set several bits at once; PrimaryEventWord reduces such a set
 * to one word by priority. The functions keep no state, so the caller supplies the previous
 * reading.
 */
#include "measurement.h"

#include "registers.h"

namespace loadpanel::protocol {

namespace {

// Widened before the shift so the high word keeps its bits: high 1 and low 2 give 65538.
std::uint32_t Combined(std::uint16_t high, std::uint16_t low) {
    return (static_cast<std::uint32_t>(high) << 16) | low;
}

MeasurementEvents TripOf(std::uint16_t status) {
    switch (status) {
    case 1:
        return kEventTripUvlo;
    case 2:
        return kEventTripOpp;
    case 4:
        return kEventTripOtp;
    default:
        return kEventNone;
    }
}

// Index i of EventWords() names bit 1 << i.
constexpr std::array<const char*, 7> kWords{"output_on", "output_off", "trip_uvlo", "trip_opp",
                                            "trip_otp",  "clear",      "gap"};
// Searched from the front, so the order decides which word wins. It differs from the bit order of
// kWords, and an event left out here would never be reported as the primary one.
constexpr MeasurementEvent kPriority[] = {kEventTripUvlo, kEventTripOpp, kEventTripOtp, kEventOutputOff,
                                          kEventOutputOn, kEventClear,   kEventGap};

} // namespace

Measurement MeasurementOf(const std::array<std::uint16_t, 18>& registers, std::int64_t acceptedMs) {
    Measurement m;
    m.acceptedMs = acceptedMs;
    m.currentMa = registers[RegCurrent];
    m.voltage10mV = registers[RegVoltage];
    m.powerMw = registers[RegPower];
    m.capacityMah = Combined(registers[RegCapacityHigh], registers[RegCapacityLow]);
    m.energyMwh = Combined(registers[RegEnergyHigh], registers[RegEnergyLow]);
    m.resistanceMohm = registers[RegResistance];
    m.temperatureC = registers[RegTemperature];
    m.status = registers[RegStatus];
    m.dischargeSeconds = static_cast<std::uint32_t>(registers[RegHours]) * 3600u +
                         static_cast<std::uint32_t>(registers[RegMinutes]) * 60u + registers[RegSeconds];
    // Any value other than 1 counts as off.
    m.outputOn = registers[RegOutput] == 1;
    return m;
}

std::string ProtectionWord(std::uint16_t status) {
    switch (status) {
    case 0:
        return "none";
    case 1:
        return "UVLO";
    case 2:
        return "OPP";
    case 4:
        return "OTP";
    default:
        return "code " + std::to_string(status);
    }
}

MeasurementEvents EventsBetween(const Measurement* previous, const Measurement& current) {
    if (previous == nullptr) {
        return TripOf(current.status);
    }
    MeasurementEvents events = kEventNone;
    // Only a change of status reports a trip, so a protection that stays set over many readings is
    // one event. A change from 1 to 2 reports the new one.
    if (current.status != previous->status) {
        events |= TripOf(current.status);
    }
    if (current.outputOn && !previous->outputOn) {
        events |= kEventOutputOn;
    }
    // An output that falls while a protection shows is put down to the trip: on to off with status
    // 1 is never kEventOutputOff.
    if (!current.outputOn && previous->outputOn && TripOf(current.status) == kEventNone) {
        events |= kEventOutputOff;
    }
    // One counter falling is enough, since these figures otherwise only grow during a run.
    if (current.capacityMah < previous->capacityMah || current.energyMwh < previous->energyMwh ||
        current.dischargeSeconds < previous->dischargeSeconds) {
        events |= kEventClear;
    }
    // Exactly 2000 ms is not yet a gap; 2001 ms is.
    if (current.acceptedMs - previous->acceptedMs > kGapMs) {
        events |= kEventGap;
    }
    return events;
}

const char* PrimaryEventWord(MeasurementEvents events) {
    for (MeasurementEvent event : kPriority) {
        if ((events & event) != 0) {
            for (std::size_t i = 0; i < kWords.size(); ++i) {
                // Converts the bit back to its index: kEventTripOtp is 16, or 1 << 4, so it names
                // kWords[4].
                if (event == (1u << i)) {
                    return kWords[i];
                }
            }
        }
    }
    return "";
}

std::array<const char*, 7> EventWords() {
    return kWords;
}

} // namespace loadpanel::protocol
