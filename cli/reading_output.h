#pragma once

#include "measurement.h"
#include "reading_pipeline.h"
#include "reply.h"

#include <cstdint>
#include <string>

namespace loadpanel::cli {

// One accepted reading of one module.
struct ModuleReading {
    std::uint8_t address = 0;
    protocol::Reading reading;
    protocol::Measurement measurement;
    std::string event; // the data file's event word for this reading, or ""
};

// A reading as the module's pipeline kept it, with its event word.
ModuleReading ModuleReadingOf(const session::AcceptedReading& taken);

// The readable table: a header line and one line a reading. `withTime` puts the time of day first (watch).
std::string TableHeader(bool withTime);
std::string TableRow(const ModuleReading& r, bool withTime);

// The data file's columns, with `address` last when several modules share the output.
std::string CsvHeader(bool withAddress);
std::string CsvRow(const ModuleReading& r, std::int64_t beganMs, bool withAddress);

// One reading as one line of JSON (docs/schema/reading.schema.json), with elapsed_s and the event word.
std::string JsonObject(const ModuleReading& r, std::int64_t beganMs);

} // namespace loadpanel::cli
