/*
 * Builds the broker settings from the configuration, along with the text helpers they use.
 * mqttSettings gives nothing when the URL is empty or does not parse. MQTT_USER and MQTT_PASSWORD
 * override whatever the URL holds. The topic falls back to one made from the callsign, and the
 * node id is taken from that final topic.
 */
#include "core/forward/MqttSettings.h"

namespace kavetra {

namespace {

bool isNodeIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

} // namespace

std::optional<MqttSettings> mqttSettings(const Configuration& configuration) {
    if (configuration.mqttUrl.empty()) {
        return std::nullopt;
    }
    auto broker = parseMqttUrl(configuration.mqttUrl);
    if (!broker) {
        return std::nullopt;
    }
    MqttSettings settings;
    settings.broker = std::move(*broker);
    // hasUser is set even for an empty user. brokerForMessages shows the user only when it is not
    // empty.
    if (configuration.mqttUser) {
        settings.broker.user = *configuration.mqttUser;
        settings.broker.hasUser = true;
    }
    if (configuration.mqttPassword) {
        settings.broker.password = *configuration.mqttPassword;
    }
    settings.topic = configuration.mqttTopic.empty() ? defaultMqttTopic(configuration.callsign)
                                                     : configuration.mqttTopic;
    settings.homeAssistant = configuration.mqttHomeAssistant;
    settings.homeAssistantPrefix = configuration.mqttHomeAssistantPrefix;
    // The node id comes from the resolved topic, so the default topic "kavetra/DL0ABC" gives
    // "kavetra_DL0ABC".
    settings.nodeId = homeAssistantNodeId(settings.topic);
    settings.caFile = configuration.tlsCaFile;
    settings.callsign = configuration.callsign;
    return settings;
}

std::string defaultMqttTopic(std::string_view callsign) {
    if (callsign.empty()) {
        return "kavetra/station";
    }
    std::string topic = "kavetra/";
    for (const char c : callsign) {
        // In MQTT, "/" separates topic levels and "+" and "#" are wildcards. Replacing them keeps
        // the callsign as one literal level, so "DL0ABC/P" gives "kavetra/DL0ABC-P".
        const bool special = c == '/' || c == '+' || c == '#' || c == ' ' || c == '\t' ||
                             static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        topic.push_back(special ? '-' : c);
    }
    return topic;
}

std::string homeAssistantNodeId(std::string_view topic) {
    std::string id;
    for (const char c : topic) {
        if (isNodeIdCharacter(c)) {
            id.push_back(c);
        } else if (c == '/' || c == ' ') {
            id.push_back('_');
        }
    }
    // A topic with no usable character, such as "###", falls back to "kavetra".
    return id.empty() ? std::string("kavetra") : id;
}

std::string brokerForMessages(const MqttUrl& broker) {
    std::string text = broker.tls ? "mqtts://" : "mqtt://";
    if (broker.hasUser && !broker.user.empty()) {
        text.append(broker.user).push_back('@');
    }
    // A colon in the host means an IPv6 literal. Brackets keep its colons apart from the port's.
    // The password is never written.
    const bool ipv6 = broker.host.find(':') != std::string::npos;
    if (ipv6) {
        text.push_back('[');
    }
    text.append(broker.host);
    if (ipv6) {
        text.push_back(']');
    }
    text.push_back(':');
    text.append(std::to_string(broker.port));
    return text;
}

} // namespace kavetra
