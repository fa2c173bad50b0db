#pragma once
// One reading and a module's state as JSON (docs/schema/reading.schema.json, state.schema.json): the data file's
// names with their units, numbers at the module's resolution, and the schema's version.

#include "measurement.h"
#include "preset_limits.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::schema {

using Json = nlohmann::ordered_json;

// The version every object carries as "schema"; a new one comes with keys that mean something else.
constexpr int kReadingSchema = 1;

// What a reading carries besides the module's registers; each key appears only when given.
struct ReadingContext {
    std::optional<std::string> bench;    // the broker's bench name
    std::optional<std::uint64_t> seq;    // the broker's count of the module's readings
    std::optional<std::int64_t> beganMs; // for elapsed_s, since the command began
    std::optional<std::string> event;    // the data file's event word, "" for none
};

// baudRegister is register 16 as read; a code the module does not document gives "module_baud": null.
Json ReadingJson(int address, const protocol::Measurement& m, const protocol::Presets& presets,
                 std::uint16_t baudRegister, const ReadingContext& context = {});

// The latest reading with whether the module answers and where its capacity test is ("idle", "running",
// "finished"); while a discharge program runs, its step (from 1) and the step's kind ("cp").
Json StateJson(Json reading, bool answering, const char* capacityTest, int step = 0, const std::string& stepKind = {});

// One line of JSON, invalid UTF-8 replaced.
std::string Compact(const Json& object);

} // namespace loadpanel::schema
