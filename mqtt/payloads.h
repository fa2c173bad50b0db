#pragma once
// The JSON the bench publishes: numbers with their units in the key names, and ISO 8601 times.

#include "measurement.h"

#include <QJsonObject>

#include <array>
#include <cstdint>
#include <string>

namespace loadpanel::mqtt {

// The stored presets a reading shows (registers 13..15), which the measurement does not keep.
struct ModulePresets {
    std::uint16_t setCurrentMa = 0;
    std::uint16_t cutoff10mV = 0;
    std::uint16_t powerLimit10mW = 0;
};
ModulePresets PresetsOf(const std::array<std::uint16_t, 18>& registers);

// One reading: what both the reading topic and the state topic carry. seq counts the module's readings from
// 1 in this connection's life, so a consumer sees a loss or a repeat.
QJsonObject ReadingObject(const std::string& bench, int address, std::uint64_t seq, const protocol::Measurement& m,
                          const ModulePresets& presets);

// The start of an event: its word, bench, address and time; the caller adds what belongs to the event.
QJsonObject EventObject(const std::string& bench, int address, const char* word, std::int64_t msSinceEpoch);

std::string Compact(const QJsonObject& object);

} // namespace loadpanel::mqtt
