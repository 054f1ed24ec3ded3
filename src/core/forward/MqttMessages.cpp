/*
 * Turns queued beacons into MQTT payloads. decode() clears the one record store, sets the
 * receive-time text, decodes the payload after the frame's two header bytes and returns the filled
 * record. beaconMessage and stateMessages each decode the beacon again, so the record a call
 * returns is only valid until the next call on the same writer. mqttBeaconId pairs the Influx
 * point time with the frame's CRC-32, and mqttStationJson builds the station's status from
 * StationFacts with nlohmann's ordered_json, so keys keep their insertion order.
 */
#include "core/forward/MqttMessages.h"

#include "core/export/JsonLines.h"
#include "core/forward/InfluxLine.h"
#include "core/forward/QueueFileFormat.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/IsoTimestamp.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

namespace kavetra {

namespace {

// The payload follows the frame's two header bytes.
constexpr size_t frameHeaderSize = 2;

// std::to_chars with no format gives the shortest text that reads back as the same double, with no
// locale. If it fails, nothing is appended and the payload stays empty.
void appendShortest(std::string& out, double value) {
    std::array<char, 32> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc()) {
        out.append(digits.data(), end);
    }
}

} // namespace

// m_beacon, m_status and m_station are built from m_prefix, which works only because m_prefix is
// declared before them in the class.
MqttTopics::MqttTopics(std::string prefix)
    : m_prefix(std::move(prefix)), m_beacon(m_prefix + "/beacon"), m_status(m_prefix + "/status"),
      m_station(m_prefix + "/station") {}

// With the prefix "kavetra/DL0ABC" and the key "flags", this gives "kavetra/DL0ABC/state/flags".
std::string MqttTopics::state(std::string_view key) const {
    std::string topic = m_prefix;
    topic += "/state/";
    topic += key;
    return topic;
}

std::string mqttBeaconId(const QueuedBeacon& beacon) {
    std::string id = std::to_string(influxTimestampNs(beacon));
    std::array<char, 8> hex{};
    const std::uint32_t crc = queue_format::crc32(beacon.frame);
    static constexpr char digits[] = "0123456789abcdef";
    // The most significant nibble comes first: i = 0 shifts by 28 and i = 7 by 0. Leading zeros
    // are kept, so a CRC of 0x1A gives "0000001a".
    for (size_t i = 0; i < hex.size(); ++i) {
        hex[i] = digits[(crc >> (28 - 4 * i)) & 0xF];
    }
    id.push_back('-');
    id.append(hex.data(), hex.size());
    return id;
}

MqttBeaconWriter::MqttBeaconWriter() = default;

const TelemetryRecord& MqttBeaconWriter::decode(const QueuedBeacon& beacon) {
    m_store.clearStore();
    // The decoder reads this text through the context, so it must be set before decodeBeacon runs.
    m_receiveTime = utcClockText(std::chrono::system_clock::time_point(
                        std::chrono::milliseconds(beacon.receivedAtMs))) +
                    " UTC";
    ReadingContext context{m_store, m_receiveTime, m_diagnostics};
    const std::string_view frame = beacon.frame;
    const std::string_view payload =
        frame.size() > frameHeaderSize ? frame.substr(frameHeaderSize) : std::string_view();
    // A short frame still gives what it holds; the rest of its channels stay 0.
    (void)decodeBeacon(payload, context);
    // This is a reference into m_store, which the next decode call clears and overwrites.
    return m_store.recordAt(1);
}

std::string MqttBeaconWriter::beaconMessage(const QueuedBeacon& beacon) {
    const TelemetryRecord& record = decode(beacon);
    std::string message = "{\"id\":\"";
    message += mqttBeaconId(beacon);
    message += "\",\"received\":\"";
    message += isoTimestamp(beacon.receivedAtMs);
    message += '"';
    appendJsonLineRest(message, record);
    // appendJsonLineRest writes a line for a file. The one trailing line end is dropped, so the
    // MQTT payload has none.
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

std::vector<MqttMessage> MqttBeaconWriter::stateMessages(const MqttTopics& topics,
                                                         const QueuedBeacon& beacon) {
    const TelemetryRecord& record = decode(beacon);
    std::vector<MqttMessage> messages;
    // One slot for each channel, plus one for flags. Non-finite channels are skipped, so fewer may
    // be used.
    messages.reserve(channelCount + 1);
    for (int i = 0; i < channelCount; ++i) {
        const double value = record.channelValues[static_cast<size_t>(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        MqttMessage message{topics.state(channelKey(i)), {}};
        appendShortest(message.payload, value);
        messages.push_back(std::move(message));
    }
    messages.push_back({topics.state("flags"), record.subsystemFlags});
    return messages;
}

std::string mqttStationJson(const StationFacts& facts) {
    nlohmann::ordered_json json;
    json["kiss_connected"] = facts.kissConnected;
    json["last_beacon"] =
        facts.lastBeaconMs ? nlohmann::ordered_json(isoTimestamp(*facts.lastBeaconMs)) : nullptr;
    json["beacons_today"] = facts.beaconsToday;
    // An explicit object, so that an empty map dumps as {} and not as null.
    nlohmann::ordered_json waiting = nlohmann::ordered_json::object();
    for (const auto& [label, count] : facts.waiting) {
        waiting[label] = count;
    }
    json["waiting"] = std::move(waiting);
    return json.dump();
}

} // namespace kavetra
