/*
 * Builds the Home Assistant MQTT discovery messages for a node: one sensor per channel that has a
 * unit, six binary sensors for the flags, and three station entities. Discovery collects the
 * messages in m_messages, and messages() hands them out by moving the vector, so it is called once
 * per Discovery. Every config gets the same availability fields and a unique_id of nodeId and
 * object. Channel and flag entities belong to the satellite device, which points via_device at the
 * station device. Each message goes to <prefix>/<component>/<nodeId>/<object>/config and carries
 * the config serialized in insertion order (ordered_json).
 */
#include "core/forward/HomeAssistantDiscovery.h"

#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ChannelTable.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kavetra {

namespace {

using Json = nlohmann::ordered_json;

// A table unit, the text shown for it, and its device class. Only "C" differs between unit and
// shownUnit.
struct UnitClass {
    std::string_view unit;
    // What Home Assistant shows.
    std::string_view shownUnit;
    std::string_view deviceClass;
};

// The units of the channel table and the classes Home Assistant knows them by.
constexpr std::array<UnitClass, 5> unitClasses{{
    {"mV", "mV", "voltage"},
    {"V", "V", "voltage"},
    {"mA", "mA", "current"},
    {"C", "\u00b0C", "temperature"},
    {"s", "s", "duration"},
}};

// The flags' places in the JSON record's 8 characters, the highest bit first.
struct FlagPlace {
    std::string_view object;
    std::string_view name;
    int character;
};
// Characters 0 and 1 of the flags record get no entity.
constexpr std::array<FlagPlace, 6> flagPlaces{{
    {"flag_eps", "EPS", 7},
    {"flag_com", "COM", 6},
    {"flag_adcs1", "ADCS1", 5},
    {"flag_adcs2", "ADCS2", 4},
    {"flag_ais1", "AIS1", 3},
    {"flag_ais2", "AIS2", 2},
}};

class Discovery {
public:
    // The station identifier is used twice: as the station device's identifier and as the
    // satellite's via_device, which ties the two devices together. m_settings is a reference, so
    // settings must outlive the Discovery.
    Discovery(const MqttSettings& settings, std::string_view software, std::string_view version)
        : m_settings(settings), m_topics(settings.topic) {
        const std::string station = settings.nodeId + "_station";
        m_stationDevice =
            Json{{"identifiers", Json::array({station})},
                 {"name", settings.callsign.empty() ? std::string("KAVETRA station")
                                                    : "KAVETRA station " + settings.callsign},
                 {"model", std::string(software)},
                 {"sw_version", std::string(version)}};
        m_satelliteDevice = Json{{"identifiers", Json::array({settings.nodeId + "_satellite"})},
                                 {"name", "KAVETRA"},
                                 {"model", "KAVETRA beacon"},
                                 {"via_device", station}};
    }

    // Messages come in a fixed order: channel sensors by index, then the flags in table order,
    // then the connection, last-beacon and beacons-today entities.
    std::vector<MqttMessage> messages() {
        for (int i = 0; i < channelCount; ++i) {
            channel(i);
        }
        for (const FlagPlace& flag : flagPlaces) {
            Json config = entity(flag.object, flag.name, m_satelliteDevice);
            config["state_topic"] = m_topics.state("flags");
            // For character 7 this produces "{{ 'ON' if value[7:8] == '1' else 'OFF' }}": a
            // one-character slice of the raw flags payload compared with '1'.
            config["value_template"] = "{{ 'ON' if value[" + std::to_string(flag.character) + ":" +
                                       std::to_string(flag.character + 1) +
                                       "] == '1' else 'OFF' }}";
            add("binary_sensor", flag.object, config);
        }
        Json connection = entity("kiss_connected", "KISS server connection", m_stationDevice);
        // The three station entities read fields of the JSON on the station topic through
        // value_json.
        connection["state_topic"] = m_topics.station();
        connection["value_template"] = "{{ 'ON' if value_json.kiss_connected else 'OFF' }}";
        connection["device_class"] = "connectivity";
        add("binary_sensor", "kiss_connected", connection);

        Json last = entity("last_beacon", "Last beacon", m_stationDevice);
        last["state_topic"] = m_topics.station();
        last["value_template"] = "{{ value_json.last_beacon }}";
        last["device_class"] = "timestamp";
        add("sensor", "last_beacon", last);

        Json today = entity("beacons_today", "Beacons today", m_stationDevice);
        today["state_topic"] = m_topics.station();
        today["value_template"] = "{{ value_json.beacons_today }}";
        today["state_class"] = "total_increasing";
        add("sensor", "beacons_today", today);
        return std::move(m_messages);
    }

private:
    // Fields shared by every entity. The unique_id "<nodeId>_<object>" stays unique across nodes,
    // and availability follows the status topic's "online" and "offline" payloads.
    Json entity(std::string_view object, std::string_view name, const Json& device) const {
        return Json{{"name", std::string(name)},
                    {"unique_id", m_settings.nodeId + "_" + std::string(object)},
                    {"availability_topic", m_topics.status()},
                    {"payload_available", "online"},
                    {"payload_not_available", "offline"},
                    {"device", device}};
    }

    void channel(int index) {
        const ChannelInfo& info = ChannelTable::channel(index);
        // Channels without a unit get no sensor.
        if (info.unit.empty()) {
            return;
        }
        const std::string_view key = channelKey(index);
        // A hidden channel is named by its caption alone; any other is named "<panel caption>
        // <caption>".
        const std::string name = info.panel == Panel::Hidden
                                     ? std::string(info.caption)
                                     : std::string(ChannelTable::panelCaption(info.panel)) + " " +
                                           std::string(info.caption);
        Json config = entity(key, name, m_satelliteDevice);
        config["state_topic"] = m_topics.state(key);
        // The raw unit is set first and overwritten only when unitClasses knows it. An unknown
        // unit keeps its text and gets no device_class or state_class. For example, "C" becomes
        // "°C" with class temperature and state_class measurement.
        config["unit_of_measurement"] = std::string(info.unit);
        for (const UnitClass& unit : unitClasses) {
            if (unit.unit == info.unit) {
                config["unit_of_measurement"] = std::string(unit.shownUnit);
                config["device_class"] = std::string(unit.deviceClass);
                config["state_class"] = "measurement";
            }
        }
        add("sensor", key, config);
    }

    void add(std::string_view component, std::string_view object, const Json& config) {
        // For a channel sensor the topic is "<prefix>/sensor/<nodeId>/<channel key>/config".
        m_messages.push_back({m_settings.homeAssistantPrefix + "/" + std::string(component) + "/" +
                                  m_settings.nodeId + "/" + std::string(object) + "/config",
                              config.dump()});
    }

    const MqttSettings& m_settings;
    MqttTopics m_topics;
    Json m_stationDevice;
    Json m_satelliteDevice;
    std::vector<MqttMessage> m_messages;
};

} // namespace

std::vector<MqttMessage> homeAssistantDiscovery(const MqttSettings& settings,
                                                std::string_view software,
                                                std::string_view version) {
    // The Discovery is a temporary, so its reference to settings lasts only for this call.
    return Discovery(settings, software, version).messages();
}

std::string homeAssistantStatusTopic(const MqttSettings& settings) {
    // Home Assistant's own status topic under the discovery prefix. It is separate from the
    // entities' availability topic, which comes from MqttTopics::status().
    return settings.homeAssistantPrefix + "/status";
}

} // namespace kavetra
