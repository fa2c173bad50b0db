// Home Assistant discovery: retained configs whose templates read keys the state really carries.
#include "bench_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <map>

namespace loadpanel::mqtt::testing {
namespace {

// Subscribes afresh, so what arrives is what the broker has retained, as for a Home Assistant that
// starts later. The wait counts messages on all topics, hence one more for the ready message.
// Configs are keyed by topic, so two on the same topic would leave the map smaller than count.
std::map<QString, QJsonObject> ConfigsOf(int port, std::size_t count) {
    Subscriber sub(port, {"homeassistant/#"});
    EXPECT_TRUE(sub.WaitForCount({}, count + 1)); // and the ready message
    std::map<QString, QJsonObject> configs;
    for (const auto& message : sub.On()) {
        if (message.topic.startsWith("homeassistant/")) {
            EXPECT_TRUE(message.retained) << message.topic.toStdString();
            configs[message.topic] = message.Json();
        }
    }
    return configs;
}

TEST(DiscoveryTest, SensorsOutputAndTestStateReadTheRetainedState) {
    Feed feed;
    Broker broker;
    BrokerSettings settings = SettingsFor(broker, "rig");
    settings.discovery = true;
    auto publisher = StartedPublisher(settings);
    feed.Publish(*publisher, 4, SampleMeasurement(1'790'000'000'000), kSamplePresets);
    Subscriber stateSub(broker.Port(), {"loadpanel/rig/4/state"});
    ASSERT_TRUE(stateSub.WaitForCount("loadpanel/rig/4/state", 1));
    // The state is fetched first, because the keys in the config templates are looked up in it
    // below.
    const QJsonObject state = stateSub.On("loadpanel/rig/4/state")[0].Json();

    const auto configs = ConfigsOf(broker.Port(), 12);
    ASSERT_EQ(configs.size(), 12u); // ten sensors, two binary sensors; no switch without control
    // Takes the key out of a template: from {{ value_json.test }} it captures test. A key with an
    // underscore, such as voltage_V, is captured whole.
    const QRegularExpression key(R"(value_json\.(\w+))");
    for (const auto& [topic, config] : configs) {
        SCOPED_TRACE(topic.toStdString());
        EXPECT_TRUE(topic.contains("/loadpanel_rig_4/")) << "node id";
        EXPECT_TRUE(topic.endsWith("/config"));
        EXPECT_EQ(config.value("state_topic").toString(), "loadpanel/rig/4/state");
        EXPECT_EQ(config.value("availability_topic").toString(), "loadpanel/rig/status");
        EXPECT_TRUE(config.value("unique_id").toString().startsWith("loadpanel_rig_4_"));
        EXPECT_EQ(config.value("device").toObject().value("identifiers").toArray().at(0).toString(), "loadpanel_rig_4");
        const auto match = key.match(config.value("value_template").toString());
        // Without a match there is no key to look up, so the test stops here.
        ASSERT_TRUE(match.hasMatch());
        // A template that names a key the state lacks would leave the entity without a value in
        // Home Assistant, and nothing else here would show it.
        EXPECT_TRUE(state.contains(match.captured(1))) << match.captured(1).toStdString();
    }
    const QJsonObject voltage = configs.at("homeassistant/sensor/loadpanel_rig_4/voltage_V/config");
    EXPECT_EQ(voltage.value("unit_of_measurement").toString(), "V");
    EXPECT_EQ(voltage.value("device_class").toString(), "voltage");
    EXPECT_EQ(configs.at("homeassistant/sensor/loadpanel_rig_4/temperature_C/config").value("unit_of_measurement"),
              QString::fromUtf8("°C"));
    EXPECT_EQ(configs.count("homeassistant/binary_sensor/loadpanel_rig_4/output_on/config"), 1u);
    EXPECT_EQ(configs.at("homeassistant/sensor/loadpanel_rig_4/test/config").value("value_template").toString(),
              "{{ value_json.test }}");
}

TEST(DiscoveryTest, WithControlOnASwitchAndAButtonSendValidCommands) {
    Feed feed;
    Broker broker;
    BrokerSettings settings = SettingsFor(broker, "rig");
    settings.discovery = true;
    settings.control = true;
    // The broker connection has neither TLS nor a password, so without this setting control would
    // be refused.
    settings.insecureControl = true;
    RecordingTarget target;
    auto publisher = StartedPublisher(settings, &target);
    feed.Publish(*publisher, 1, SampleMeasurement(1'790'000'000'000), kSamplePresets);
    // The configs go out before the state; once the state is there they are retained, not still on their way.
    Subscriber stateSub(broker.Port(), {"loadpanel/rig/1/state"});
    ASSERT_TRUE(stateSub.WaitForCount("loadpanel/rig/1/state", 1));
    // The twelve configs of the test above, plus one switch and one button. The at() calls below
    // throw, and so fail the test, if either topic is absent.
    const auto configs = ConfigsOf(broker.Port(), 14);
    const QJsonObject output = configs.at("homeassistant/switch/loadpanel_rig_1/output/config");
    const QJsonObject clear = configs.at("homeassistant/button/loadpanel_rig_1/clear/config");
    EXPECT_EQ(output.value("command_topic").toString(), "loadpanel/rig/1/set");
    EXPECT_EQ(clear.value("command_topic").toString(), "loadpanel/rig/1/set");
    // The payloads Home Assistant will send are passed through the same parser the command topic
    // uses, so a change to the command format that forgets the discovery configs fails here.
    for (const QJsonValue& payload :
         {output.value("payload_on"), output.value("payload_off"), clear.value("payload_press")}) {
        EXPECT_TRUE(ParseCommand(payload.toString().toStdString()).command) << payload.toString().toStdString();
    }
}

} // namespace
} // namespace loadpanel::mqtt::testing
