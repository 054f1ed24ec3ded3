#pragma once

#include "core/forward/MqttMessages.h"
#include "core/forward/MqttSettings.h"

#include <string_view>
#include <vector>

namespace kavetra {

// Home Assistant's MQTT discovery: one retained config message per entity, under
// <prefix>/sensor/<node id>/<object>/config and <prefix>/binary_sensor/...:
// - a sensor for every channel with a unit (unit_of_measurement, and device_class and
//   state_class where Home Assistant has one: voltage, current, temperature, duration), reading
//   its retained state topic;
// - a binary sensor for each of the six subsystem flags, reading state/flags;
// - the station's connection to the KISS server (a connectivity binary sensor), its last beacon
//   (a timestamp sensor) and its beacons today, reading the station topic.
// The channels and flags belong to one device for the satellite, the rest to one for the
// station (`software` and `version` name the program). Every entity is unavailable while the
// status topic says "offline"; its unique_id is "<node id>_<object>", the same at every start.
std::vector<MqttMessage> homeAssistantDiscovery(const MqttSettings& settings,
                                                std::string_view software,
                                                std::string_view version);

// The topic on which Home Assistant announces itself ("online" after its start): the discovery
// messages are sent again then.
std::string homeAssistantStatusTopic(const MqttSettings& settings);

} // namespace kavetra
