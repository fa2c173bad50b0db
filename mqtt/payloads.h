#pragma once
// The JSON the bench publishes: numbers with their units in the key names, and ISO 8601 times.

#include "measurement.h"
#include "preset_limits.h"

#include <QJsonObject>

#include <array>
#include <cstdint>
#include <string>

namespace loadpanel::mqtt {

// One reading: what both the reading topic and the state topic carry. seq counts the module's readings from
// 1 in this connection's life, so a consumer sees a loss or a repeat.
QJsonObject ReadingObject(const std::string& bench, int address, std::uint64_t seq, const protocol::Measurement& m,
                          const protocol::Presets& presets);

// The start of an event: its word, bench, address and time; the caller adds what belongs to the event.
QJsonObject EventObject(const std::string& bench, int address, const char* word, std::int64_t msSinceEpoch);

std::string Compact(const QJsonObject& object);

} // namespace loadpanel::mqtt
