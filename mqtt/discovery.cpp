/*
 * Builds the Home Assistant config messages for one module as topic and JSON text, and leaves the
 * sending to the caller. A table describes the sensors; its rows and the few entities written out
 * by hand all pass through the lambda add, which merges in the shared device and availability keys
 * and makes unique_id and topic from the same node name. The entities that show something read the
 * module's one state topic and pick their value with a template. With control on, a switch and a
 * button are added whose payloads are commands that ParseCommand accepts.
 */
#include "discovery.h"

#include "payloads.h"

#include <QJsonArray>

namespace loadpanel::mqtt {

namespace {

struct SensorKind {
    const char* id;  // in the entity's unique_id and config topic: kept from the first payloads, so that Home
                     // Assistant keeps its entities and their history
    const char* key; // in the state JSON
    const char* name;
    const char* unit;        // "" for a text sensor
    const char* deviceClass; // "" for none
    // "" for none, as in the text sensors.
    const char* stateClass;
};

// The counters are total_increasing, for which Home Assistant takes a fall as a new start, so a
// counter clear does not show as negative use.
constexpr SensorKind kSensors[] = {
    {"current_A", "current_a", "Current", "A", "current", "measurement"},
    {"voltage_V", "voltage_v", "Voltage", "V", "voltage", "measurement"},
    {"power_W", "power_w", "Power", "W", "power", "measurement"},
    {"capacity_Ah", "capacity_ah", "Capacity", "Ah", "", "total_increasing"},
    {"energy_Wh", "energy_wh", "Energy", "Wh", "energy", "total_increasing"},
    {"resistance_mOhm", "resistance_mohm", "Internal resistance", "mΩ", "", "measurement"},
    {"temperature_C", "temperature_c", "Temperature", "°C", "temperature", "measurement"},
    {"discharge_s", "discharge_time_s", "Discharge time", "s", "duration", "total_increasing"},
    {"protection", "protection", "Protection", "", "", ""},
    {"test", "test", "Test", "", "", ""},
};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::vector<DiscoveryMessage> DiscoveryMessages(const BrokerSettings& settings, const Topics& topics, int address,
                                                bool controlOn) {
    // For bench "lab" and address 3 this is "loadpanel_lab_3". It is part of each unique_id and
    // topic, so another form would make Home Assistant see new entities.
    const std::string node = "loadpanel_" + settings.bench + "_" + std::to_string(address);
    const QJsonObject device{
        {"identifiers", QJsonArray{Text(node)}},
        {"name", Text("loadpanel " + settings.bench + " module " + std::to_string(address))},
        {"model", "30 W DC electronic load"},
    };
    const QString state = Text(topics.Module(address, "state"));
    // The status topic is shared by the bench, so "offline" there greys out the entities of all
    // its modules at once.
    const QJsonObject common{
        {"availability_topic", Text(topics.Status())},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"device", device},
    };
    std::vector<DiscoveryMessage> messages;
    // For the first sensor and prefix "homeassistant" the topic is
    // homeassistant/sensor/loadpanel_lab_3/current_A/config. config is taken by value, so the
    // shared keys go into a copy.
    auto add = [&](const char* component, const char* key, const char* name, QJsonObject config) {
        for (auto it = common.begin(); it != common.end(); ++it) {
            config.insert(it.key(), it.value());
        }
        config.insert("name", QString::fromUtf8(name));
        config.insert("unique_id", Text(node + "_" + key));
        const std::string topic = settings.discoveryPrefix + "/" + component + "/" + node + "/" + key + "/config";
        messages.push_back({topic, Compact(config)});
    };
    // Shared by the binary sensor and the switch; a value other than 1 shows as OFF.
    const QString outputTemplate = "{{ 'ON' if value_json.output == 1 else 'OFF' }}";
    for (const SensorKind& sensor : kSensors) {
        QJsonObject config{
            {"state_topic", state},
            {"value_template", QString("{{ value_json.%1 }}").arg(QLatin1String(sensor.key))},
        };
        // An empty string in the table means the key is left out of the config, not sent empty.
        // The units hold characters beyond ASCII, hence fromUtf8.
        if (*sensor.unit != '\0') {
            config.insert("unit_of_measurement", QString::fromUtf8(sensor.unit));
        }
        if (*sensor.deviceClass != '\0') {
            config.insert("device_class", sensor.deviceClass);
        }
        if (*sensor.stateClass != '\0') {
            config.insert("state_class", sensor.stateClass);
        }
        add("sensor", sensor.id, sensor.name, config);
    }
    // Keyed "output_on" so that its unique_id differs from that of the switch, whose key is
    // "output".
    add("binary_sensor", "output_on", "Output",
        {{"state_topic", state}, {"value_template", outputTemplate}, {"device_class", "power"}});
    add("binary_sensor", "answering", "Answering",
        {{"state_topic", state},
         {"value_template", "{{ 'ON' if value_json.answering else 'OFF' }}"},
         {"device_class", "connectivity"}});
    if (controlOn) {
        const QString set = Text(topics.Module(address, "set"));
        // state_on and state_off must match what the template yields; without them Home Assistant
        // would compare the state with the JSON in payload_on and payload_off.
        add("switch", "output", "Output switch",
            {{"state_topic", state},
             {"value_template", outputTemplate},
             {"command_topic", set},
             {"payload_on", R"({"command":"on"})"},
             {"payload_off", R"({"command":"off"})"},
             {"state_on", "ON"},
             {"state_off", "OFF"}});
        add("button", "clear", "Clear counters", {{"command_topic", set}, {"payload_press", R"({"command":"clear"})"}});
    }
    return messages;
}

} // namespace loadpanel::mqtt
