#include "core/forward/MqttMessages.h"
#include "core/forward/ForwardTargetDescription.h"
#include "core/forward/HomeAssistantDiscovery.h"
#include "core/forward/MqttSettings.h"

#include "core/synthetic/SyntheticBeacons.h"
#include "core/export/JsonLines.h"
#include "core/readers/KissLogReader.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/IsoTimestamp.h"
#include "core/telemetry/ReceiveTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace kavetra {
namespace {

using nlohmann::json;

QueuedBeacon syntheticBeacon(int index) {
    QueuedBeacon beacon;
    beacon.receivedAtMs = *receiveTimeMilliseconds(synthetic::receiveTime(index));
    beacon.frame = std::string("\x01\x02", 2) + synthetic::payload(index);
    beacon.pointTimeNs = pointTimeNs(beacon.receivedAtMs, 0);
    return beacon;
}

// What kavetra-decode --json writes for the beacons of a live feed's KISS log, as parsed JSON.
std::vector<json> decodedJsonRecords(int count) {
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{store, receiveTime, diagnostics};
    (void)readKissLog(synthetic::kissLog(count), context);
    std::vector<json> records;
    for (int n = 1; n <= store.recordCount(); ++n) {
        records.push_back(json::parse(jsonLine(store.recordAt(n), n)));
    }
    return records;
}

// The beacon message is the JSON record that kavetra-decode writes from the daily log (its
// receive time included, to the millisecond), without the output's record number, with the
// beacon's id and receive time in front.
TEST(MqttMessages, BeaconMessageIsTheDecodedJsonRecordWithIdAndReceiveTime) {
    const std::vector<json> decoded = decodedJsonRecords(12);
    ASSERT_EQ(decoded.size(), 12u);
    MqttBeaconWriter writer;
    for (int i = 0; i < 12; ++i) {
        const QueuedBeacon beacon = syntheticBeacon(i);
        const std::string message = writer.beaconMessage(beacon);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        const auto parsed = json::parse(message);
        std::vector<std::string> keys;
        const auto ordered = nlohmann::ordered_json::parse(message);
        for (const auto& [key, value] : ordered.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"id", "received", "rtc", "flags", "rx", "values"}));
        EXPECT_EQ(parsed["id"], mqttBeaconId(beacon));
        EXPECT_EQ(parsed["received"], isoTimestamp(beacon.receivedAtMs));
        json expected = decoded[static_cast<size_t>(i)];
        expected.erase("record");
        json rest = parsed;
        rest.erase("id");
        rest.erase("received");
        EXPECT_EQ(rest, expected) << i;
    }
}

TEST(MqttMessages, BeaconIdIsTheSameForTheSameBeaconOnly) {
    const QueuedBeacon beacon = syntheticBeacon(3);
    EXPECT_EQ(mqttBeaconId(beacon), mqttBeaconId(QueuedBeacon(beacon)));
    QueuedBeacon otherFrame = beacon;
    otherFrame.frame[10] ^= 1;
    QueuedBeacon nextInMillisecond = beacon;
    nextInMillisecond.pointTimeNs += 1;
    QueuedBeacon withoutPointTime = beacon;
    withoutPointTime.pointTimeNs = 0;
    const std::set<std::string> ids{mqttBeaconId(beacon), mqttBeaconId(otherFrame),
                                    mqttBeaconId(nextInMillisecond)};
    EXPECT_EQ(ids.size(), 3u);
    // A beacon queued by an earlier version (no point time) keeps one id too.
    EXPECT_EQ(mqttBeaconId(withoutPointTime), mqttBeaconId(withoutPointTime));
}

TEST(MqttMessages, StateTopicsHoldEachChannelsValueAndTheFlags) {
    const MqttTopics topics("kavetra/DL0ABC");
    MqttBeaconWriter writer;
    const QueuedBeacon beacon = syntheticBeacon(1);
    const auto record = json::parse(writer.beaconMessage(beacon));
    const std::vector<MqttMessage> states = writer.stateMessages(topics, beacon);
    ASSERT_EQ(states.size(), static_cast<size_t>(channelCount) + 1);
    std::map<std::string, std::string> byTopic;
    for (const MqttMessage& state : states) {
        byTopic[state.topic] = state.payload;
    }
    for (int i = 0; i < channelCount; ++i) {
        const std::string topic = "kavetra/DL0ABC/state/" + std::string(channelKey(i));
        ASSERT_TRUE(byTopic.contains(topic)) << topic;
        EXPECT_EQ(json::parse(byTopic[topic]), record["values"][static_cast<size_t>(i)]) << topic;
        // Whole numbers without a decimal point, as a gauge shows them.
        EXPECT_EQ(byTopic[topic].find(".0"), std::string::npos) << byTopic[topic];
    }
    EXPECT_EQ(byTopic["kavetra/DL0ABC/state/flags"], record["flags"]);
    EXPECT_EQ(topics.beacon(), "kavetra/DL0ABC/beacon");
    EXPECT_EQ(topics.status(), "kavetra/DL0ABC/status");
    EXPECT_EQ(topics.station(), "kavetra/DL0ABC/station");
}

TEST(MqttMessages, StationJson) {
    StationFacts facts;
    EXPECT_EQ(json::parse(mqttStationJson(facts)),
              json::parse(R"({"kiss_connected":false,"last_beacon":null,"beacons_today":0,
                              "waiting":{}})"));
    facts.kissConnected = true;
    facts.lastBeaconMs = 1608299110007;
    facts.beaconsToday = 12;
    facts.waiting = {{"satnogs", 2}, {"mqtt", 0}};
    EXPECT_EQ(json::parse(mqttStationJson(facts)),
              json::parse(R"({"kiss_connected":true,"last_beacon":"2020-12-18T13:45:10.007Z",
                              "beacons_today":12,"waiting":{"satnogs":2,"mqtt":0}})"));
}

TEST(MqttSettings, FromConfiguration) {
    const struct {
        const char* lines;
        const char* topic;
        const char* nodeId;
        const char* user;
        const char* password;
        const char* shown;
    } cases[] = {
        {"MQTT_URL=mqtt://broker\nCALLSIGN=DL0ABC\n", "kavetra/DL0ABC", "kavetra_DL0ABC", "", "",
         "mqtt://broker:1883"},
        {"MQTT_URL=mqtts://u:p%40ss@broker\nCALLSIGN=DL0ABC/p +#x\n", "kavetra/DL0ABC-p---x",
         "kavetra_DL0ABC-p---x", "u", "p@ss", "mqtts://u@broker:8883"},
        // MQTT_USER and MQTT_PASSWORD win over the address's.
        {"MQTT_URL=mqtt://u:p@[::1]:1884\nMQTT_USER=station\nMQTT_PASSWORD=s3cret\n",
         "kavetra/station", "kavetra_station", "station", "s3cret", "mqtt://station@[::1]:1884"},
        {"MQTT_URL=mqtt://h\nMQTT_TOPIC=ground/Ä station.1/\nCALLSIGN=X\n", "ground/Ä station.1",
         "ground__station1", "", "", "mqtt://h:1883"},
    };
    for (const auto& c : cases) {
        const auto settings = mqttSettings(parseConfiguration(c.lines, "conf.ini"));
        ASSERT_TRUE(settings) << c.lines;
        EXPECT_EQ(settings->topic, c.topic) << c.lines;
        EXPECT_EQ(settings->nodeId, c.nodeId) << c.lines;
        EXPECT_EQ(settings->broker.user, c.user) << c.lines;
        EXPECT_EQ(settings->broker.password, c.password) << c.lines;
        EXPECT_EQ(brokerForMessages(settings->broker), c.shown) << c.lines;
    }
    EXPECT_FALSE(mqttSettings(parseConfiguration("CALLSIGN=X\n", "conf.ini")));
    EXPECT_FALSE(mqttSettings(parseConfiguration("MQTT_URL=http://h\n", "conf.ini")));
}

// Home Assistant reads "value_template" with Jinja; the flag templates only take one character
// of the flags text, which is enough to read them here.
std::string renderFlagTemplate(const std::string& templateText, const std::string& flags) {
    const size_t open = templateText.find("value[");
    const size_t index = std::stoul(templateText.substr(open + 6));
    return flags.substr(index, 1) == "1" ? "ON" : "OFF";
}

TEST(HomeAssistantDiscovery, ConfigMessages) {
    const auto settings = mqttSettings(parseConfiguration("MQTT_URL=mqtt://h\nCALLSIGN=DL0ABC/P\n"
                                                          "MQTT_HOMEASSISTANT=YES\n",
                                                          "conf.ini"));
    ASSERT_TRUE(settings);
    const std::vector<MqttMessage> messages =
        homeAssistantDiscovery(*settings, "kavetra-station", "1.2.3");
    EXPECT_EQ(homeAssistantDiscovery(*settings, "kavetra-station", "1.2.3"), messages)
        << "the same configs at every start";
    std::set<std::string> uniqueIds;
    std::set<std::string> devices;
    std::map<std::string, json> byObject;
    for (const MqttMessage& message : messages) {
        SCOPED_TRACE(message.topic);
        const json config = json::parse(message.payload);
        for (const char* key :
             {"name", "unique_id", "state_topic", "availability_topic", "device"}) {
            EXPECT_TRUE(config.contains(key)) << key;
        }
        EXPECT_EQ(config["availability_topic"], "kavetra/DL0ABC-P/status");
        EXPECT_TRUE(uniqueIds.insert(config["unique_id"].get<std::string>()).second);
        devices.insert(config["device"]["identifiers"][0].get<std::string>());
        // <prefix>/<component>/<node id>/<object id>/config, ids of letters, digits, _ and -.
        const std::string object = config["unique_id"].get<std::string>().substr(17);
        const std::string component = message.topic.substr(14, message.topic.find('/', 14) - 14);
        EXPECT_EQ(message.topic,
                  "homeassistant/" + component + "/kavetra_DL0ABC-P/" + object + "/config");
        EXPECT_TRUE(component == "sensor" || component == "binary_sensor");
        byObject[component + ":" + object] = config;
    }
    EXPECT_EQ(devices,
              (std::set<std::string>{"kavetra_DL0ABC-P_satellite", "kavetra_DL0ABC-P_station"}));

    const struct {
        const char* object;
        const char* unit;
        const char* deviceClass;
    } sensors[] = {
        {"eps_battery_voltage", "mV", "voltage"},
        {"eps_cell_balance", "mV", "voltage"},
        {"eps_3_3_voltage", "V", "voltage"},
        {"eps_battery_current", "mA", "current"},
        {"eps_temperature", "\u00b0C", "temperature"},
        {"eps_pa_temperature", "\u00b0C", "temperature"},
        {"eps_uptime", "s", "duration"},
    };
    for (const auto& sensor : sensors) {
        SCOPED_TRACE(sensor.object);
        const json& config = byObject["sensor:" + std::string(sensor.object)];
        EXPECT_EQ(config["unit_of_measurement"], sensor.unit);
        EXPECT_EQ(config["device_class"], sensor.deviceClass);
        EXPECT_EQ(config["state_class"], "measurement");
        EXPECT_EQ(config["state_topic"], "kavetra/DL0ABC-P/state/" + std::string(sensor.object));
        EXPECT_EQ(config["device"]["identifiers"][0], "kavetra_DL0ABC-P_satellite");
    }
    // Channels without a unit have no sensor.
    EXPECT_FALSE(byObject.contains("sensor:com_boot_count"));

    // The six flags, each reading its own character of state/flags: a beacon with one lamp
    // green turns on that flag's sensor alone.
    const std::pair<unsigned char, const char*> lamps[] = {
        {0x01, "flag_eps"},   {0x02, "flag_com"},  {0x04, "flag_adcs1"},
        {0x08, "flag_adcs2"}, {0x10, "flag_ais1"}, {0x20, "flag_ais2"}};
    MqttBeaconWriter writer;
    for (const auto& [bit, lit] : lamps) {
        QueuedBeacon beacon = syntheticBeacon(0);
        beacon.frame[2 + 4] = static_cast<char>(bit);
        const std::string flags = writer.stateMessages(MqttTopics("t"), beacon).back().payload;
        for (const auto& [otherBit, object] : lamps) {
            const json& config = byObject["binary_sensor:" + std::string(object)];
            EXPECT_EQ(config["state_topic"], "kavetra/DL0ABC-P/state/flags");
            EXPECT_EQ(renderFlagTemplate(config["value_template"], flags),
                      otherBit == bit ? "ON" : "OFF")
                << object << " with flags " << flags;
        }
    }
    EXPECT_EQ(byObject["binary_sensor:kiss_connected"]["device_class"], "connectivity");
    EXPECT_EQ(byObject["sensor:last_beacon"]["device_class"], "timestamp");
    for (const char* object : {"binary_sensor:kiss_connected", "sensor:last_beacon"}) {
        EXPECT_EQ(byObject[object]["state_topic"], "kavetra/DL0ABC-P/station");
        EXPECT_EQ(byObject[object]["device"]["identifiers"][0], "kavetra_DL0ABC-P_station");
    }
    EXPECT_EQ(homeAssistantStatusTopic(*settings), "homeassistant/status");
}

// The MQTT target's answers: a PUBACK below 0x80 takes the beacons; a refusal or no answer is
// never final (the beacons wait, nothing goes to rejected.jsonl).
TEST(MqttTarget, OnlyAnAcceptingPubackTakesBeacons) {
    const std::pair<std::optional<int>, DeliveryVerdict> cases[] = {
        {0x00, DeliveryVerdict::Delivered},     {0x10, DeliveryVerdict::Delivered},
        {0x7F, DeliveryVerdict::Delivered},     {0x80, DeliveryVerdict::Retry},
        {0x87, DeliveryVerdict::Retry},         {0x97, DeliveryVerdict::Retry},
        {std::nullopt, DeliveryVerdict::Retry},
    };
    for (const auto& [code, verdict] : cases) {
        DeliveryAnswer answer;
        answer.reasonCode = code;
        EXPECT_EQ(mqttTarget.verdict(answer), verdict) << code.value_or(-1);
    }
    EXPECT_EQ(mqttTarget.metricsLabel, "mqtt");
    EXPECT_EQ(mqttTarget.queueFile, "mqtt.queue");
}

} // namespace
} // namespace kavetra
