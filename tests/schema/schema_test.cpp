// The JSON shapes the schema library makes, against the published schemas: each shape and each event kind,
// and what the schemas refuse, so that a check that passes means something.
#include "event_json.h"
#include "reading_json.h"
#include "schema_check.h"

#include <gtest/gtest.h>

namespace loadpanel::schema {
namespace {

using testing::SchemaProblems;

constexpr std::int64_t kMs = 1'790'000'000'123;

// Raw integers in the units the field names carry. ReadingJson scales them: 371 steps of 10 mV
// become 3.71 V, and 1234 mA become 1.234 A.
protocol::Measurement Sample() {
    protocol::Measurement m;
    m.acceptedMs = kMs;
    m.currentMa = 1234;
    m.voltage10mV = 371;
    m.powerMw = 4578;
    m.capacityMah = 1500;
    m.energyMwh = 5555;
    m.dischargeSeconds = 3723;
    m.resistanceMohm = 85;
    m.temperatureC = 31;
    m.status = 1;
    m.outputOn = true;
    return m;
}

// Current in mA, voltage in steps of 10 mV and power in steps of 10 mW, which the first test
// expects back as 1.0 A, 3.05 V and 25.0 W.
constexpr protocol::Presets kPresets{1000, 305, 2500};

TEST(ReadingJsonTest, HasTheDataFilesNamesAtTheModulesResolution) {
    ReadingContext context;
    // The start lies 1500 ms before the sample's acceptedMs, which gives elapsed_s 1.5.
    context.beganMs = kMs - 1500;
    context.event = "trip_uvlo";
    const Json reading = ReadingJson(3, Sample(), kPresets, 1, context);
    // Comparing the whole text pins down the key order and the number format along with the
    // values: status 1 must read UVLO and baud code 1 must read 9600. The time text is spliced in
    // from the reading itself, so its form is left to the schema check below.
    EXPECT_EQ(Compact(reading),
              R"({"schema":1,"address":3,"time":")" + reading["time"].get<std::string>() +
                  R"(","time_ms":1790000000123,"elapsed_s":1.5,"current_a":1.234,"voltage_v":3.71,"power_w":4.578,)"
                  R"("capacity_ah":1.5,"energy_wh":5.555,"resistance_mohm":85,"temperature_c":31,)"
                  R"("discharge_time_s":3723,"status":1,"protection":"UVLO","output":1,"set_current_a":1.0,)"
                  R"("cutoff_v":3.05,"power_limit_w":25.0,"module_baud":9600,"event":"trip_uvlo"})");
    EXPECT_EQ(SchemaProblems("reading", Compact(reading)), "");
}

TEST(ReadingJsonTest, BrokerReadingsAndStatesValidate) {
    ReadingContext context;
    context.bench = "lab-3";
    context.seq = 42;
    const Json reading = ReadingJson(247, Sample(), kPresets, 9, context); // a baud code the module does not have
    EXPECT_TRUE(reading["module_baud"].is_null());
    EXPECT_EQ(SchemaProblems("reading", Compact(reading)), "");
    // Documents::Lines takes one document per line, so each compact document ends with its own
    // newline.
    const std::string states = Compact(StateJson(reading, true, "idle")) + "\n" +
                               Compact(StateJson(reading, false, "running")) + "\n" +
                               Compact(StateJson(reading, true, "finished")) + "\n";
    EXPECT_EQ(SchemaProblems("state", states, testing::Documents::Lines), "");
    // A reading is no state, and a state carries what a reading does not.
    EXPECT_NE(SchemaProblems("state", Compact(reading)), "");
    EXPECT_NE(SchemaProblems("reading", Compact(StateJson(reading, true, "idle"))), "");
}

TEST(EventJsonTest, EveryKindValidates) {
    ReadingContext context;
    context.bench = "b1";
    context.seq = 7;
    // The two counts are added by hand because the general maker fills in only what it is given:
    // kind, address, time and bench.
    Json dropped = EventJson("dropped", 1, kMs, std::string("b1"));
    dropped["count"] = 12;
    dropped["queue_limit"] = 100;
    protocol::Measurement later = Sample();
    // The module is heard again 3456 ms after kMs, so the gap's end must report gap_s as 3.456.
    later.acceptedMs += 3456;
    std::string lines;
    // These six words share one maker, which takes a whole measurement; the gap and dropped events
    // below are made separately.
    for (const char* word : {"output_on", "output_off", "trip_uvlo", "trip_opp", "trip_otp", "clear"}) {
        lines += Compact(MeasuredEventJson(word, 1, Sample(), context)) + "\n";
    }
    lines += Compact(GapBeginJson(1, kMs + 2000, kMs, std::string("b1"))) + "\n";
    lines += Compact(GapEndJson(1, later, kMs, std::nullopt)) + "\n";
    lines += Compact(dropped) + "\n";
    // All nine lines go through a single validator run, so one bad line is enough to fail the
    // check.
    EXPECT_EQ(SchemaProblems("event", lines, testing::Documents::Lines), "");
    EXPECT_DOUBLE_EQ(GapEndJson(1, later, kMs, std::nullopt)["gap_s"].get<double>(), 3.456);
}

TEST(SchemaTest, RefusesWhatNoOutputMayHold) {
    const Json good = ReadingJson(1, Sample(), kPresets, 1);
    struct Row {
        const char* what;
        Json document;
    };
    std::vector<Row> rows;
    // Each change works on its own copy of the good reading, so the rows do not build on one
    // another and a row differs from it in one key only.
    auto changed = [&](const char* what, auto change) {
        Json document = good;
        change(document);
        rows.push_back({what, document});
    };
    changed("the old key", [](Json& d) { d["current_A"] = 1.234; });
    changed("a key missing", [](Json& d) { d.erase("voltage_v"); });
    // The voltage comes in steps of 0.01 V, so a third decimal cannot come from the module.
    changed("below the resolution", [](Json& d) { d["voltage_v"] = 3.714; });
    changed("a float not rounded", [](Json& d) { d["current_a"] = 4.079787234042555; });
    // Modbus keeps address 0 for broadcasts, which no module answers, so no reading can carry it.
    changed("the broadcast address", [](Json& d) { d["address"] = 0; });
    changed("a word for the output", [](Json& d) { d["output"] = "on"; });
    changed("another version", [](Json& d) { d["schema"] = 2; });
    changed("a time without offset", [](Json& d) { d["time"] = "2026-12-22T14:05:09"; });
    // One validator run per row: checked together, a single refused document would hide others
    // that were wrongly accepted.
    for (const Row& row : rows) {
        EXPECT_NE(SchemaProblems("reading", Compact(row.document)), "") << row.what;
    }
    Json gap = GapBeginJson(1, kMs, kMs, std::nullopt);
    gap.erase("since");
    EXPECT_NE(SchemaProblems("event", Compact(gap)), "") << "a gap's begin names when the module was last heard";
    // The extra key must be refused although everything else in the event is as the maker built
    // it.
    Json trip = MeasuredEventJson("trip_opp", 1, Sample(), {});
    trip["seconds"] = 3;
    EXPECT_NE(SchemaProblems("event", Compact(trip)), "") << "a key of another event";
}

} // namespace
} // namespace loadpanel::schema
