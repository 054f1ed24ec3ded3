#pragma once

#include "core/config/KissSource.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// The settings of conf.ini. Everything that is absent keeps the default shown here.
struct Configuration {
    // IMAGE_PATH: the screenshot folder, always ending in a path separator.
    std::optional<std::string> imageFolder;
    // TCP_SERVER and TCP_PORT: where the live feed connects.
    std::string tcpServer;
    std::optional<int> tcpPort;
    // TCP_NAME: how the station names the source of TCP_SERVER (default its address).
    std::string tcpName;
    // KISS_SOURCE (the key may repeat): the station's further receivers, in the order given.
    std::vector<KissSource> kissSources;
    // Malformed KISS_SOURCE lines, naming the file and line: the station does not start with
    // any, since a receiver left out unnoticed would look like a quiet satellite.
    std::vector<std::string> sourceErrors;
    // DUPLICATE_WINDOW: seconds within which a frame heard by several sources is one beacon.
    int duplicateWindowSeconds = 30;
    // SCREENSHOT: the screenshot button is shown unless the value is something else than YES.
    bool screenshotButton = true;
    // "[server:port]" as built after the last TCP_SERVER or TCP_PORT entry.
    std::optional<std::string> connectionText;
    // LOG_PATH: the folder of the daily KISS logs, instead of the program's folder.
    std::optional<std::string> logFolder;
    // TCP_RECONNECT: seconds before a lost connection is tried again; 0 never.
    int reconnectSeconds = 0;
    // JSON_LOG: the station writes a JSON-lines log beside the daily KISS log when YES.
    bool jsonLog = false;
    // What was skipped and why, one text per problem, naming the file and line.
    std::vector<std::string> problems;
    // The conf.ini that was read; empty when none was found.
    std::string file;
    // "<path>: <the system's reason>" when a conf.ini exists but cannot be read (the defaults
    // are used then, and problems says so too).
    std::string unreadable;
    // Forwarding to the SatNOGS DB telemetry API: SIDS_URL (http:// or https://; empty is
    // off), CALLSIGN, LATITUDE and LONGITUDE (decimal degrees, north and east positive),
    // NORAD_ID.
    std::string sidsUrl;
    std::string callsign;
    std::optional<double> latitude;
    std::optional<double> longitude;
    int noradId = 99871;
    // Forwarding to InfluxDB 1.x: INFLUX_URL (the write endpoint; empty is off) and
    // INFLUX_TOKEN (sent as "Authorization: Token ..."; never shown in any text).
    std::string influxUrl;
    std::string influxToken;
    // TLS_CA_FILE: one more certificate authority (PEM) for HTTPS and MQTTS targets.
    std::string tlsCaFile;
    // Publishing to an MQTT broker: MQTT_URL (mqtt:// or mqtts://, see MqttUrl.h; empty is
    // off), MQTT_USER and MQTT_PASSWORD (instead of the address's; never shown in any text),
    // MQTT_TOPIC (the topic prefix; empty: kavetra/<CALLSIGN>), MQTT_HOMEASSISTANT (discovery
    // messages when YES) and MQTT_HOMEASSISTANT_PREFIX.
    std::string mqttUrl;
    std::optional<std::string> mqttUser;
    std::optional<std::string> mqttPassword;
    std::string mqttTopic;
    bool mqttHomeAssistant = false;
    std::string mqttHomeAssistantPrefix = "homeassistant";
    // HTTP_LISTEN: where the station's web server listens ("127.0.0.1:8734"); none: no server.
    std::optional<std::string> httpListen;
    // HTTP_HOSTS: more names the web server answers to in a request's Host (separated by commas
    // or spaces, lower case), besides IP addresses, localhost and the machine's own names.
    std::vector<std::string> httpHosts;
    // The satellite's orbit: TLE_FILE (element sets; the one of NORAD_ID is used), ALTITUDE
    // (metres above the WGS-84 ellipsoid, beside LATITUDE and LONGITUDE) and MIN_ELEVATION
    // (degrees above the horizon a pass must reach).
    std::string tleFile;
    // TLE_URL (http:// or https://; empty is off): the station fetches the element sets from
    // there at start and every 12 hours; its password and query are never shown.
    std::string tleUrl;
    double altitude = 0;
    double minElevation = 0;
};

// Reads conf.ini's bytes: one "KEY = value" per line (lines end CR LF, LF or a lone CR); an
// empty line or one that begins with "#" is skipped. Keys and the value YES are compared
// without regard to letter case; values keep their case. A later entry of a key wins.
// fileName only names the file in the problem texts.
Configuration parseConfiguration(std::string_view bytes, std::string_view fileName);

} // namespace kavetra
