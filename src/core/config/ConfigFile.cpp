#include "core/config/ConfigFile.h"

#include "core/config/ListenAddress.h"
#include "core/config/MqttUrl.h"
#include "core/config/UrlText.h"
#include "core/config/WholeNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavetra {

namespace {

// ASCII only, so the locale never changes a comparison; any byte outside a-z comes back unchanged.
char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ranges::equal over two ranges also compares their lengths, so "TCP_PORTS" never matches
// "TCP_PORT".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

// Only blanks: a TAB belongs to the value.
std::string_view trimBlanks(std::string_view text) {
    // Example: "  a b  " becomes "a b". A text made only of blanks, or an empty one, becomes
    // empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // find_last_not_of cannot fail here, because the text holds at least one non-blank at `first`.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class Parser {
public:
    Parser(Configuration& configuration, std::string_view fileName)
        : m_configuration(configuration), m_fileName(fileName) {}

    void line(int number, std::string_view text) {
        m_lineNumber = number;
        // Only a '#' in the very first column makes a comment. " #x" and a line of blanks are not
        // empty, and they are reported as having no "=".
        if (text.empty() || text.front() == '#') {
            return;
        }
        // The key ends at the first "=", so a value may itself contain "=": "MQTT_PASSWORD = a=b"
        // gives the value "a=b".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            problem("has no \"=\"");
            return;
        }
        const std::string_view key = trimBlanks(text.substr(0, equals));
        const std::string_view value = trimBlanks(text.substr(equals + 1));
        if (equalsIgnoringCase(key, "IMAGE_PATH")) {
            imagePath(value);
        } else if (equalsIgnoringCase(key, "TCP_SERVER")) {
            // Any value is taken here, even an empty one. The text is also kept so that
            // connectionText can pair it with the port.
            m_configuration.tcpServer = std::string(value);
            m_serverText = value;
            rebuildConnectionText();
        } else if (equalsIgnoringCase(key, "TCP_PORT")) {
            tcpPort(value);
        } else if (equalsIgnoringCase(key, "TCP_NAME")) {
            tcpName(value);
        } else if (equalsIgnoringCase(key, "KISS_SOURCE")) {
            KissSourceRead read = parseKissSource(value);
            if (read.error.empty()) {
                // Each valid KISS_SOURCE line adds one more source; repeated lines are not merged.
                m_configuration.kissSources.push_back(std::move(read.source));
            } else {
                m_configuration.sourceErrors.push_back(
                    std::string(m_fileName) + " line " + std::to_string(m_lineNumber) +
                    ": KISS_SOURCE \"" + std::string(value) + "\": " + read.error);
            }
        } else if (equalsIgnoringCase(key, "DUPLICATE_WINDOW")) {
            const auto seconds = wholeNumber(value);
            // The range is checked after wholeNumber has accepted the text; 0 is allowed.
            if (!seconds || *seconds > 3600) {
                problem("DUPLICATE_WINDOW \"" + std::string(value) +
                        "\" is not a number of seconds from 0 to 3600");
            } else {
                m_configuration.duplicateWindowSeconds = static_cast<int>(*seconds);
            }
        } else if (equalsIgnoringCase(key, "SCREENSHOT")) {
            // Only "YES", in any case, turns the button on. Any other value, including an empty
            // one, turns it off.
            m_configuration.screenshotButton = equalsIgnoringCase(value, "YES");
        } else if (equalsIgnoringCase(key, "LOG_PATH")) {
            if (value.empty()) {
                problem("LOG_PATH is empty");
            } else {
                m_configuration.logFolder = std::string(value);
            }
        } else if (equalsIgnoringCase(key, "TCP_RECONNECT")) {
            const auto seconds = wholeNumber(value);
            if (!seconds || *seconds > 86400) {
                problem("TCP_RECONNECT \"" + std::string(value) +
                        "\" is not a number of seconds from 0 to 86400");
            } else {
                m_configuration.reconnectSeconds = static_cast<int>(*seconds);
            }
        } else if (equalsIgnoringCase(key, "JSON_LOG")) {
            m_configuration.jsonLog = equalsIgnoringCase(value, "YES");
        } else if (equalsIgnoringCase(key, "HTTP_LISTEN")) {
            if (value.empty()) {
                m_configuration.httpListen.reset(); // empty turns the server off again
            } else if (parseListenAddress(value)) {
                m_configuration.httpListen = std::string(value);
            } else {
                problem("HTTP_LISTEN \"" + std::string(value) +
                        "\" is no ADDRESS:PORT (127.0.0.1:8734, [::]:8734)");
            }
        } else if (equalsIgnoringCase(key, "HTTP_HOSTS")) {
            // The list is replaced, not extended. Names are split at commas, blanks and TABs, and
            // ASCII letters are lowercased: "Example.org, LOCALHOST" gives "example.org" and
            // "localhost". An empty value leaves the list empty.
            m_configuration.httpHosts.clear();
            std::string name;
            // The appended "," flushes the last name. Empty names from ",," or from runs of blanks
            // are dropped.
            for (const char c : std::string(value) + ",") {
                if (c == ',' || c == ' ' || c == '\t') {
                    if (!name.empty()) {
                        m_configuration.httpHosts.push_back(std::move(name));
                    }
                    name.clear();
                } else {
                    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                }
            }
        }
        // This runs for every key, including those handled above. None of them is a forwarding or
        // MQTT key, so for them it does nothing and returns false.
        if (forwardingKey(key, value)) {
            return;
        }
        // Any other key is no setting of ours; older and newer versions may write others.
    }

    void problem(const std::string& what) {
        m_configuration.problems.push_back(std::string(m_fileName) + " line " +
                                           std::to_string(m_lineNumber) + ": " + what +
                                           ", line skipped");
    }

private:
    // The forwarding targets' keys. A value is never quoted back for INFLUX_TOKEN, nor an
    // address with its password or query: the problem texts end up in logs.
    bool forwardingKey(std::string_view key, std::string_view value) {
        // Returns true when the key belongs to forwarding or MQTT, whether its value was accepted
        // or reported. It returns false only for keys that are not settings.
        if (equalsIgnoringCase(key, "SIDS_URL")) {
            if (isHttpUrl(value)) {
                m_configuration.sidsUrl = std::string(value);
            } else {
                problem("SIDS_URL \"" + urlForMessages(value) +
                        "\" is no http:// or https:// address");
            }
        } else if (equalsIgnoringCase(key, "CALLSIGN")) {
            m_configuration.callsign = std::string(value);
        } else if (equalsIgnoringCase(key, "LATITUDE")) {
            coordinate(value, "LATITUDE", 90, m_configuration.latitude);
        } else if (equalsIgnoringCase(key, "LONGITUDE")) {
            coordinate(value, "LONGITUDE", 180, m_configuration.longitude);
        } else if (equalsIgnoringCase(key, "NORAD_ID")) {
            const auto id = wholeNumber(value);
            // The range 1 to 999999999 also keeps the cast to int from overflowing.
            if (!id || *id < 1 || *id > 999999999) {
                problem("NORAD_ID \"" + std::string(value) + "\" is not a catalogue number");
            } else {
                m_configuration.noradId = static_cast<int>(*id);
            }
        } else if (equalsIgnoringCase(key, "INFLUX_URL")) {
            if (isHttpUrl(value)) {
                m_configuration.influxUrl = std::string(value);
            } else {
                problem("INFLUX_URL \"" + urlForMessages(value) +
                        "\" is no http:// or https:// address");
            }
        } else if (equalsIgnoringCase(key, "INFLUX_TOKEN")) {
            m_configuration.influxToken = std::string(value);
        } else if (equalsIgnoringCase(key, "TLS_CA_FILE")) {
            m_configuration.tlsCaFile = std::string(value);
        } else if (equalsIgnoringCase(key, "TLE_FILE")) {
            if (value.empty()) {
                problem("TLE_FILE is empty");
            } else {
                m_configuration.tleFile = std::string(value);
            }
        } else if (equalsIgnoringCase(key, "TLE_URL")) {
            if (isHttpUrl(value)) {
                m_configuration.tleUrl = std::string(value);
            } else {
                problem("TLE_URL \"" + urlForMessages(value) +
                        "\" is no http:// or https:// address");
            }
        } else if (equalsIgnoringCase(key, "ALTITUDE")) {
            decimal(value, "ALTITUDE", -1000, 10000, "metres", m_configuration.altitude);
        } else if (equalsIgnoringCase(key, "MIN_ELEVATION")) {
            decimal(value, "MIN_ELEVATION", 0, 90, "degrees", m_configuration.minElevation);
        } else {
            // The MQTT keys are tried last; their result decides whether the key was known.
            return mqttKey(key, value);
        }
        return true;
    }

    // Neither MQTT_PASSWORD nor the password of MQTT_URL is ever quoted back.
    bool mqttKey(std::string_view key, std::string_view value) {
        if (equalsIgnoringCase(key, "MQTT_URL")) {
            // An empty MQTT_URL is stored as it is, which the existing comment on isHttpUrl's
            // counterpart does not cover: it bypasses parseMqttUrl.
            if (value.empty() || parseMqttUrl(value)) {
                m_configuration.mqttUrl = std::string(value);
            } else {
                problem("MQTT_URL \"" + urlForMessages(value) +
                        "\" is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT] address");
            }
        } else if (equalsIgnoringCase(key, "MQTT_USER")) {
            m_configuration.mqttUser = std::string(value);
        } else if (equalsIgnoringCase(key, "MQTT_PASSWORD")) {
            m_configuration.mqttPassword = std::string(value);
        } else if (equalsIgnoringCase(key, "MQTT_TOPIC")) {
            mqttTopic(key, value, m_configuration.mqttTopic, "");
        } else if (equalsIgnoringCase(key, "MQTT_HOMEASSISTANT")) {
            m_configuration.mqttHomeAssistant = equalsIgnoringCase(value, "YES");
        } else if (equalsIgnoringCase(key, "MQTT_HOMEASSISTANT_PREFIX")) {
            mqttTopic(key, value, m_configuration.mqttHomeAssistantPrefix, "homeassistant");
        } else {
            return false;
        }
        return true;
    }

    // Empty brings the default back.
    void mqttTopic(std::string_view key, std::string_view value, std::string& target,
                   std::string_view empty) {
        if (value.empty()) {
            target = std::string(empty);
        } else if (const auto prefix = topicPrefix(value)) {
            // What topicPrefix returns is stored, not the text as written.
            target = *prefix;
        } else {
            problem(std::string(key) + " \"" + std::string(value) +
                    "\" is no topic prefix (levels joined by /, no + or #, not beginning with $)");
        }
    }

    // Empty turns the target off.
    static bool isHttpUrl(std::string_view value) {
        const auto startsWith = [value](std::string_view prefix) {
            return value.size() > prefix.size() &&
                   equalsIgnoringCase(value.substr(0, prefix.size()), prefix);
        };
        return value.empty() || startsWith("http://") || startsWith("https://");
    }

    // Decimal degrees with "." whatever the locale, a sign for south and west.
    void coordinate(std::string_view value, std::string_view key, double limit,
                    std::optional<double>& target) {
        double degrees = 0;
        const char* end = value.data() + value.size();
        // from_chars takes no leading blanks or '+', but it does take '-'. "inf" and "nan" parse
        // and are then rejected by isfinite.
        const auto [next, error] = std::from_chars(value.data(), end, degrees);
        // next != end rejects trailing text: "51.5N" stops at 'N'.
        if (value.empty() || error != std::errc() || next != end || !std::isfinite(degrees) ||
            degrees < -limit || degrees > limit) {
            problem(std::string(key) + " \"" + std::string(value) +
                    "\" is not a number of degrees from " +
                    std::to_string(static_cast<int>(-limit)) + " to " +
                    std::to_string(static_cast<int>(limit)));
            return;
        }
        target = degrees;
    }

    // A decimal number with "." whatever the locale, within its range.
    void decimal(std::string_view value, std::string_view key, double low, double high,
                 const char* unit, double& target) {
        double number = 0;
        const char* end = value.data() + value.size();
        const auto [next, error] = std::from_chars(value.data(), end, number);
        // The same checks as coordinate, with the bounds given explicitly: ALTITUDE allows -1000
        // to 10000 and MIN_ELEVATION 0 to 90.
        if (value.empty() || error != std::errc() || next != end || !std::isfinite(number) ||
            number < low || number > high) {
            problem(std::string(key) + " \"" + std::string(value) + "\" is not a number of " +
                    unit + " from " + std::to_string(static_cast<int>(low)) + " to " +
                    std::to_string(static_cast<int>(high)));
            return;
        }
        target = number;
    }

    void imagePath(std::string_view value) {
        if (value.empty()) {
            problem("IMAGE_PATH is empty");
            return;
        }
        std::string folder(value);
        // The screenshot's name is appended to the folder as it stands: without a separator
        // the picture would land beside the folder instead of in it.
        if (folder.back() != '/' && folder.back() != '\\') {
            folder.push_back('/');
        }
        m_configuration.imageFolder = std::move(folder);
    }

    void tcpName(std::string_view value) {
        // The same rule as a KISS_SOURCE's name=.
        const KissSourceRead read = parseKissSource("tcp://localhost:1 name=" + std::string(value));
        // An empty value is refused here on its own, whatever parseKissSource makes of an empty
        // name=.
        if (value.empty() || !read.error.empty()) {
            problem("TCP_NAME \"" + std::string(value) +
                    "\" is not 1 to 64 letters, digits and - _ . : @ /");
            return;
        }
        m_configuration.tcpName = std::string(value);
    }

    void tcpPort(std::string_view value) {
        const auto port = wholeNumber(value);
        if (!port || *port < 1 || *port > 65535) {
            problem("TCP_PORT \"" + std::string(value) + "\" is not a port from 1 to 65535");
            return;
        }
        m_configuration.tcpPort = static_cast<int>(*port);
        // The text as written is kept for connectionText, rather than the parsed number.
        m_portText = value;
        rebuildConnectionText();
    }

    void rebuildConnectionText() {
        // Example: TCP_SERVER=host and TCP_PORT=8001 give "[host:8001]". Before any valid port
        // line, this is "[host:]". It is rebuilt after each server or accepted port line, so the
        // last of each wins.
        m_configuration.connectionText = "[" + m_serverText + ":" + m_portText + "]";
    }

    Configuration& m_configuration;
    // A view of parseConfiguration's fileName argument, which outlives the parser.
    std::string_view m_fileName;
    int m_lineNumber = 0;
    // Copies, since the line views passed in point into bytes that belong to the caller.
    std::string m_serverText;
    std::string m_portText;
};

} // namespace

Configuration parseConfiguration(std::string_view bytes, std::string_view fileName) {
    Configuration configuration;
    // An empty text gives one problem and a Configuration left at its defaults. Lines are not
    // looked at.
    if (bytes.empty()) {
        configuration.problems.push_back(std::string(fileName) + " is empty");
        return configuration;
    }
    Parser parser(configuration, fileName);
    int number = 0;
    size_t pos = 0;
    // A final line break ends the loop without an extra empty line. With "a\n", pos becomes 2,
    // which equals the size.
    while (pos < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", pos);
        const std::string_view text =
            bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        parser.line(++number, text);
        if (end == std::string_view::npos) {
            break;
        }
        // "\r\n" counts as one break. A lone '\r' or '\n' also counts as one, so "\n\r" gives an
        // empty line between them, and that line is skipped.
        pos = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return configuration;
}

} // namespace kavetra
