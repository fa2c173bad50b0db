#pragma once
// One event as JSON (docs/schema/event.schema.json): its word, where and when, and what belongs to it.

#include "reading_json.h"

namespace loadpanel::schema {

// The start of every event; bench only where the broker publishes it.
Json EventJson(const char* word, int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench);

// An event a reading showed (output_on, output_off, a trip, clear): the reading's count and its figures.
Json MeasuredEventJson(const char* word, int address, const protocol::Measurement& m, const ReadingContext& context);

// A module that went silent while polled ("phase": "begin", "since" its last reading), and one that answers
// again ("phase": "end", "gap_s" how long it was silent).
Json GapBeginJson(int address, std::int64_t nowMs, std::int64_t sinceMs, const std::optional<std::string>& bench);
Json GapEndJson(int address, const protocol::Measurement& m, std::int64_t previousMs,
                const std::optional<std::string>& bench);

// A discharge program's step began ("step_start") or ended ("step_end", with what ended it and what it took):
// `step` counted from 1, `kind` its word ("cp").
Json StepStartJson(int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench, int step,
                   const std::string& kind);
Json StepEndJson(int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench, int step,
                 const std::string& kind, const std::string& cause, double durationS, double capacityAh,
                 double energyWh);

} // namespace loadpanel::schema
