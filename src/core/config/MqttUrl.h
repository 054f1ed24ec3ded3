#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// Where an MQTT broker listens, as MQTT_URL names it:
// "mqtt://[user[:password]@]host[:port][/]" (port 1883) or "mqtts://..." (TLS, port 8883).
// The user and password are percent-decoded ("%40" for an "@" in a password); a host may be an
// IPv6 address in brackets ("mqtt://[::1]:1883").
struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string user;
    std::string password;
    // True when the address named a user (even an empty one).
    bool hasUser = false;

    friend bool operator==(const MqttUrl&, const MqttUrl&) = default;
};

// Nothing for anything else: another scheme, no host, a port that is no number from 1 to
// 65535, a path, a query, or a bad percent escape.
std::optional<MqttUrl> parseMqttUrl(std::string_view text);

// A topic prefix that MQTT_TOPIC or MQTT_HOMEASSISTANT_PREFIX may name: not empty, no wildcard
// ("+", "#"), no NUL, no empty level ("a//b"), not beginning with "$" (the broker's own topics).
// One "/" at the end is dropped. Nothing for anything else.
std::optional<std::string> topicPrefix(std::string_view text);

} // namespace kavetra
