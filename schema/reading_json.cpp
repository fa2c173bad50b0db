/*
 * Turns a measurement, its presets and its context into one JSON object, which StateJson can
 * extend and Compact prints as a line. Keys come out in the order they are assigned here, so
 * moving an assignment changes the output.
 */
#include "reading_json.h"

#include "data_file.h"
#include "registers.h"
#include "resolution.h"

#include <cstdlib>

namespace loadpanel::schema {

using protocol::Rounded;

Json ReadingJson(int address, const protocol::Measurement& m, const protocol::Presets& presets,
                 std::uint16_t baudRegister, const ReadingContext& context) {
    Json object;
    object["schema"] = kReadingSchema;
    if (context.bench) {
        object["bench"] = *context.bench;
    }
    object["address"] = address;
    if (context.seq) {
        object["seq"] = *context.seq;
    }
    object["time"] = log::FormatDataTime(m.acceptedMs);
    object["time_ms"] = m.acceptedMs;
    // Counted from beganMs: a reading accepted at 3500 with a start of 1000 gives 2.5 s.
    if (context.beganMs) {
        object["elapsed_s"] =
            Rounded(static_cast<double>(m.acceptedMs - *context.beganMs) / 1000.0, protocol::kSecondsDecimals);
    }
    object["current_a"] = Rounded(m.CurrentA(), protocol::kCurrentDecimals);
    object["voltage_v"] = Rounded(m.VoltageV(), protocol::kVoltageDecimals);
    object["power_w"] = Rounded(m.PowerW(), protocol::kPowerDecimals);
    object["capacity_ah"] = Rounded(m.CapacityAh(), protocol::kCapacityDecimals);
    object["energy_wh"] = Rounded(m.EnergyWh(), protocol::kEnergyDecimals);
    object["resistance_mohm"] = m.resistanceMohm;
    object["temperature_c"] = m.temperatureC;
    object["discharge_time_s"] = m.dischargeSeconds;
    object["status"] = m.status;
    object["protection"] = protocol::ProtectionWord(m.status);
    object["output"] = m.outputOn ? 1 : 0;
    object["set_current_a"] = Rounded(presets.SetCurrentA(), protocol::kSetCurrentLimit.decimals);
    object["cutoff_v"] = Rounded(presets.CutoffV(), protocol::kCutoffVoltageLimit.decimals);
    object["power_limit_w"] = Rounded(presets.PowerLimitW(), protocol::kPowerLimitLimit.decimals);
    // Guards the table index below; the register is unsigned, so the upper bound is enough.
    if (baudRegister < protocol::kBaudCodes) {
        object["module_baud"] = std::atoi(protocol::kBaudTexts[baudRegister]);
    } else {
        object["module_baud"] = nullptr;
    }
    // An empty event string still writes the key, as ""; only an absent one omits it.
    if (context.event) {
        object["event"] = *context.event;
    }
    return object;
}

// The reading is taken by value, so the keys are added to a copy and the caller's object stays as
// it was.
Json StateJson(Json reading, bool answering, const char* capacityTest, int step, const std::string& stepKind) {
    reading["answering"] = answering;
    reading["test"] = capacityTest;
    // Step 0, the default, means no program is running, and both step keys are left out.
    if (step > 0) {
        reading["step"] = step;
        reading["step_kind"] = stepKind;
    }
    return reading;
}

std::string Compact(const Json& object) {
    // Indent -1 keeps it on one line, and false leaves non-ASCII text unescaped. The replace
    // handler matters because the default one throws on invalid UTF-8.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace loadpanel::schema
