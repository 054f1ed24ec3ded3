#pragma once

#include "core/forward/QueuedBeacon.h"
#include "core/forward/StationFacts.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/RecordStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavetra {

// One message for the broker.
struct MqttMessage {
    std::string topic;
    std::string payload;

    friend bool operator==(const MqttMessage&, const MqttMessage&) = default;
};

// The topics under one prefix.
struct MqttTopics {
    explicit MqttTopics(std::string prefix);

    const std::string& prefix() const { return m_prefix; }
    // Every beacon, QoS 1, not retained.
    const std::string& beacon() const { return m_beacon; }
    // "online" or "offline", retained; the broker's last will.
    const std::string& status() const { return m_status; }
    // The station's retained status JSON.
    const std::string& station() const { return m_station; }
    // The newest value of one channel (its key) or of "flags", retained.
    std::string state(std::string_view key) const;

private:
    std::string m_prefix;
    std::string m_beacon;
    std::string m_status;
    std::string m_station;
};

// "<point time in ns>-<CRC-32 of the frame, 8 hexadecimal digits>": the same whenever the same
// beacon is sent again (after a lost acknowledgement, a restart, a catch-up from the daily
// log), so that a subscriber can drop the repeats QoS 1 allows; two beacons never share it.
std::string mqttBeaconId(const QueuedBeacon& beacon);

// Decodes queued frames into the messages of the beacon and state topics. Holds one record
// store for all calls.
class MqttBeaconWriter {
public:
    MqttBeaconWriter();

    // The JSON record (what kavetra-decode --json writes for the beacon, its receive time as
    // the live feed's log writes it in "rx") without "record", which counts an output's lines,
    // and with "id" (mqttBeaconId) and "received" (ISO 8601 UTC) in front; no line end.
    std::string beaconMessage(const QueuedBeacon& beacon);

    // The newest values as the retained state topics take them: one message per channel
    // (topic state/<channel key>, the number as its shortest text) and state/flags (the 8
    // characters of the JSON record's "flags"). A value that is no finite number is left out.
    std::vector<MqttMessage> stateMessages(const MqttTopics& topics, const QueuedBeacon& beacon);

private:
    const TelemetryRecord& decode(const QueuedBeacon& beacon);

    RecordStore m_store;
    std::string m_receiveTime;
    DiagnosticLog m_diagnostics{0};
};

// {"kiss_connected":true,"last_beacon":"2026-12-13T03:01:40.123Z","beacons_today":12,
//  "waiting":{"satnogs":0,"mqtt":3}}; "last_beacon" is null before the first beacon.
std::string mqttStationJson(const StationFacts& facts);

} // namespace kavetra
