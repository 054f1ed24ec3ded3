#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavetra {

// The station's state as a forwarding target may pass it on (MQTT's station topic).
struct StationFacts {
    // Connected to the KISS server.
    bool kissConnected = false;
    // The receive time of the newest beacon (ms since 1970), if any.
    std::optional<std::int64_t> lastBeaconMs;
    // Beacons received since midnight UTC.
    long long beaconsToday = 0;
    // Beacons waiting per forwarding target, by metrics label ("satnogs", "influxdb", "mqtt").
    std::vector<std::pair<std::string, std::size_t>> waiting;

    friend bool operator==(const StationFacts&, const StationFacts&) = default;
};

} // namespace kavetra
