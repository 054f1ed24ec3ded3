#pragma once

#include "core/config/ConfigFile.h"
#include "core/config/MqttUrl.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// Where and under which topics beacons and the station's state are published to an MQTT broker.
struct MqttSettings {
    // The broker, with MQTT_USER and MQTT_PASSWORD in place of the address's own.
    MqttUrl broker;
    // The topic prefix: MQTT_TOPIC or defaultMqttTopic(CALLSIGN).
    std::string topic;
    // Home Assistant discovery messages under homeAssistantPrefix.
    bool homeAssistant = false;
    std::string homeAssistantPrefix = "homeassistant";
    // The node id of the discovery topics and the stem of every unique_id.
    std::string nodeId;
    // One more certificate authority (PEM) besides the system's, for mqtts://.
    std::string caFile;
    // The station's callsign, for the name of its device; may be empty.
    std::string callsign;
};

// The settings conf.ini asks for; nothing when MQTT_URL is empty (or was skipped as invalid).
std::optional<MqttSettings> mqttSettings(const Configuration& configuration);

// "kavetra/<callsign>", the callsign's "/", "+", "#" and blanks (and anything else below 0x20)
// as "-"; "kavetra/station" without a callsign.
std::string defaultMqttTopic(std::string_view callsign);

// A Home Assistant node id for a topic prefix: letters, digits, "_" and "-" kept, "/" and
// blanks become "_", anything else is left out ("kavetra/DL0ABC" gives "kavetra_DL0ABC").
std::string homeAssistantNodeId(std::string_view topic);

// "mqtts://user@host:8883": the broker as messages show it, never with its password.
std::string brokerForMessages(const MqttUrl& broker);

} // namespace kavetra
