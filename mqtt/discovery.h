#pragma once
// Home Assistant's MQTT discovery: retained config messages that make a module show up as a device with a
// sensor for each reading, a binary sensor for the output, and the test state; with control on, a switch
// for the output and a button for the counter clear.

#include "settings.h"
#include "topics.h"

#include <string>
#include <vector>

namespace loadpanel::mqtt {

struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};

std::vector<DiscoveryMessage> DiscoveryMessages(const BrokerSettings& settings, const Topics& topics, int address,
                                                bool controlOn);

} // namespace loadpanel::mqtt
