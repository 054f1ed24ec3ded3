#include "core/config/ConfigFile.h"
#include "core/config/UrlText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavetra {
namespace {

struct ConfigCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> imageFolder;
    std::string server;
    std::optional<int> port;
    bool screenshotButton;
    std::optional<std::string> connectionText;
    std::vector<std::string> problems;
};

void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigFileTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigFileTest, Settings) {
    const ConfigCase& c = GetParam();
    const Configuration configuration = parseConfiguration(c.bytes, "conf.ini");
    EXPECT_EQ(configuration.imageFolder, c.imageFolder);
    EXPECT_EQ(configuration.tcpServer, c.server);
    EXPECT_EQ(configuration.tcpPort, c.port);
    EXPECT_EQ(configuration.screenshotButton, c.screenshotButton);
    EXPECT_EQ(configuration.connectionText, c.connectionText);
    EXPECT_EQ(configuration.problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileTest,
    ::testing::Values(
        ConfigCase{"OnlyCommentsAndEmptyLines",
                   "# settings\r\n\r\n#TCP_PORT=1\r\n",
                   {},
                   "",
                   {},
                   true,
                   {},
                   {}},
        ConfigCase{"AllKeys",
                   "IMAGE_PATH=/home/op/Shots/\r\nTCP_SERVER=Ground.Example.org\r\n"
                   "TCP_PORT=8001\r\nSCREENSHOT=YES\r\n",
                   "/home/op/Shots/",
                   "Ground.Example.org",
                   8001,
                   true,
                   "[Ground.Example.org:8001]",
                   {}},
        // Keys and YES in any case, blanks around "=", values keep their case and inner blanks.
        ConfigCase{"LetterCaseAndBlanks",
                   "image_path =  /home/op/My Shots/ \ntcp_server= localhost\nScreenShot = yes\n",
                   "/home/op/My Shots/",
                   "localhost",
                   {},
                   true,
                   "[localhost:]",
                   {}},
        ConfigCase{"ValueWithEquals", "TCP_SERVER=a=b\r", {}, "a=b", {}, true, "[a=b:]", {}},
        // TABs are part of the value; only blanks are trimmed.
        ConfigCase{"TabKept", "TCP_SERVER=\thost", {}, "\thost", {}, true, "[\thost:]", {}},
        ConfigCase{"ScreenshotHidden", "SCREENSHOT=no", {}, "", {}, false, {}, {}},
        ConfigCase{"ScreenshotEmptyHides", "SCREENSHOT=", {}, "", {}, false, {}, {}},
        ConfigCase{"LastEntryWins",
                   "SCREENSHOT=NO\r\nSCREENSHOT=Yes\r\nTCP_PORT=1\r\nTCP_PORT=2",
                   {},
                   "",
                   2,
                   true,
                   "[:2]",
                   {}},
        // The status text is rebuilt after each server or port entry, from what was seen.
        ConfigCase{"PortBeforeServer",
                   "TCP_PORT=8001\r\nTCP_SERVER=h\r\n",
                   {},
                   "h",
                   8001,
                   true,
                   "[h:8001]",
                   {}},
        // A separator is added, so the screenshot lands in the folder, not beside it.
        ConfigCase{
            "ImagePathGetsSeparator", "IMAGE_PATH=/srv/shots", "/srv/shots/", "", {}, true, {}, {}},
        ConfigCase{"IndentedHashIsAnEntry", " #TCP_SERVER=x\r\n", {}, "", {}, true, {}, {}},
        ConfigCase{"UnknownKeyIgnored", "COLOUR=blue\r\n", {}, "", {}, true, {}, {}},
        ConfigCase{"LineWithoutEquals",
                   "TCP_SERVER=h\r\nnonsense\r\nTCP_PORT=9\r\n",
                   {},
                   "h",
                   9,
                   true,
                   "[h:9]",
                   {"conf.ini line 2: has no \"=\", line skipped"}},
        ConfigCase{"PortNotANumber",
                   "TCP_PORT=80x1\nTCP_PORT=0\nTCP_PORT=65536\nTCP_PORT=-5",
                   {},
                   "",
                   {},
                   true,
                   {},
                   {"conf.ini line 1: TCP_PORT \"80x1\" is not a port from 1 to 65535, line "
                    "skipped",
                    "conf.ini line 2: TCP_PORT \"0\" is not a port from 1 to 65535, line skipped",
                    "conf.ini line 3: TCP_PORT \"65536\" is not a port from 1 to 65535, line "
                    "skipped",
                    "conf.ini line 4: TCP_PORT \"-5\" is not a port from 1 to 65535, line "
                    "skipped"}},
        ConfigCase{"BadPortKeepsTheGoodOne",
                   "TCP_PORT=7\r\nTCP_PORT=x\r\n",
                   {},
                   "",
                   7,
                   true,
                   "[:7]",
                   {"conf.ini line 2: TCP_PORT \"x\" is not a port from 1 to 65535, line "
                    "skipped"}},
        ConfigCase{"EmptyFile", "", {}, "", {}, true, {}, {"conf.ini is empty"}},
        // Lone CRs end lines too; the line count follows them.
        ConfigCase{"LoneCarriageReturns",
                   "TCP_SERVER=h\rbad\rTCP_PORT=5",
                   {},
                   "h",
                   5,
                   true,
                   "[h:5]",
                   {"conf.ini line 2: has no \"=\", line skipped"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, LogFolderAndReconnectSeconds) {
    const Configuration configuration =
        parseConfiguration("LOG_PATH=/var/log/kavetra\nTCP_RECONNECT=30\n", "conf.ini");
    EXPECT_EQ(configuration.logFolder, "/var/log/kavetra");
    EXPECT_EQ(configuration.reconnectSeconds, 30);

    const Configuration bad = parseConfiguration("TCP_RECONNECT=soon\nLOG_PATH=\n", "/x/conf.ini");
    EXPECT_EQ(bad.reconnectSeconds, 0);
    EXPECT_FALSE(bad.logFolder);
    EXPECT_EQ(bad.problems,
              (std::vector<std::string>{"/x/conf.ini line 1: TCP_RECONNECT \"soon\" is not a "
                                        "number of seconds from 0 to 86400, line skipped",
                                        "/x/conf.ini line 2: LOG_PATH is empty, line skipped"}));
}

TEST(ConfigFile, ForwardingTargets) {
    const Configuration configuration = parseConfiguration(
        "SIDS_URL = https://db-dev.satnogs.org/api/telemetry/\r\nCALLSIGN = DL0ABC\r\n"
        "LATITUDE = 49.731449\r\nLONGITUDE = -8.955644\r\nNORAD_ID = 12345\r\n"
        "INFLUX_URL = http://127.0.0.1:8086/write?db=kavetra&precision=ms\r\n"
        "INFLUX_TOKEN = user:Secret pass\r\nTLS_CA_FILE = /etc/kavetra/proxy-ca.pem\r\n"
        "TLE_FILE = /var/lib/kavetra/kavetra.tle\r\nALTITUDE = 115.5\r\nMIN_ELEVATION = 10\r\n",
        "conf.ini");
    EXPECT_EQ(configuration.sidsUrl, "https://db-dev.satnogs.org/api/telemetry/");
    EXPECT_EQ(configuration.callsign, "DL0ABC");
    EXPECT_EQ(configuration.latitude, 49.731449);
    EXPECT_EQ(configuration.longitude, -8.955644);
    EXPECT_EQ(configuration.noradId, 12345);
    EXPECT_EQ(configuration.influxUrl, "http://127.0.0.1:8086/write?db=kavetra&precision=ms");
    EXPECT_EQ(configuration.influxToken, "user:Secret pass");
    EXPECT_EQ(configuration.tlsCaFile, "/etc/kavetra/proxy-ca.pem");
    EXPECT_EQ(configuration.tleFile, "/var/lib/kavetra/kavetra.tle");
    EXPECT_EQ(configuration.altitude, 115.5);
    EXPECT_EQ(configuration.minElevation, 10.0);
    EXPECT_TRUE(configuration.problems.empty());

    const Configuration unset = parseConfiguration("TCP_PORT=1\n", "conf.ini");
    EXPECT_EQ(unset.sidsUrl, "");
    EXPECT_EQ(unset.influxUrl, "");
    EXPECT_EQ(unset.noradId, 99871);
    EXPECT_EQ(unset.tleFile, "");
    EXPECT_EQ(unset.altitude, 0.0);
    EXPECT_EQ(unset.minElevation, 0.0);
    EXPECT_FALSE(unset.latitude);
}

TEST(ConfigFile, BadForwardingValuesAreSkippedWithAReason) {
    const struct {
        const char* line;
        const char* problem;
    } cases[] = {
        {"SIDS_URL=ftp://x/", "SIDS_URL \"ftp://x/\" is no http:// or https:// address"},
        {"INFLUX_URL=localhost:8086",
         "INFLUX_URL \"localhost:8086\" is no http:// or https:// address"},
        // A rejected address is shown without its password and query.
        {"SIDS_URL=ftp://u:topsecret77@x/?k=qs88",
         "SIDS_URL \"ftp://u@x/?...\" is no http:// or https:// address"},
        {"INFLUX_URL=u:p@w@db:8086/write?db=k&p=pw#top",
         "INFLUX_URL \"u@db:8086/write?...\" is no http:// or https:// address"},
        {"LATITUDE=91", "LATITUDE \"91\" is not a number of degrees from -90 to 90"},
        {"LATITUDE=49,7", "LATITUDE \"49,7\" is not a number of degrees from -90 to 90"},
        {"LATITUDE=nan", "LATITUDE \"nan\" is not a number of degrees from -90 to 90"},
        {"LONGITUDE=-180.5", "LONGITUDE \"-180.5\" is not a number of degrees from -180 to 180"},
        {"LONGITUDE=", "LONGITUDE \"\" is not a number of degrees from -180 to 180"},
        {"NORAD_ID=-1", "NORAD_ID \"-1\" is not a catalogue number"},
        {"NORAD_ID=0", "NORAD_ID \"0\" is not a catalogue number"},
        {"TLE_FILE=", "TLE_FILE is empty"},
        {"ALTITUDE=12,5", "ALTITUDE \"12,5\" is not a number of metres from -1000 to 10000"},
        {"ALTITUDE=20000", "ALTITUDE \"20000\" is not a number of metres from -1000 to 10000"},
        {"MIN_ELEVATION=-3", "MIN_ELEVATION \"-3\" is not a number of degrees from 0 to 90"},
        {"MIN_ELEVATION=inf", "MIN_ELEVATION \"inf\" is not a number of degrees from 0 to 90"},
    };
    for (const auto& c : cases) {
        const Configuration configuration = parseConfiguration(c.line, "conf.ini");
        EXPECT_EQ(configuration.problems,
                  std::vector<std::string>{"conf.ini line 1: " + std::string(c.problem) +
                                           ", line skipped"})
            << c.line;
        EXPECT_EQ(configuration.sidsUrl, "");
        EXPECT_EQ(configuration.noradId, 99871);
        EXPECT_FALSE(configuration.latitude || configuration.longitude);
    }
}

TEST(ConfigFile, MqttKeys) {
    const Configuration configuration = parseConfiguration(
        "MQTT_URL = mqtts://station:pw@broker.lan:8884\r\nMQTT_USER = kavetra\r\n"
        "MQTT_PASSWORD = Secret pass\r\nMQTT_TOPIC = ground/sat/\r\n"
        "mqtt_homeassistant = yes\r\nMQTT_HOMEASSISTANT_PREFIX = ha\r\n",
        "conf.ini");
    EXPECT_EQ(configuration.mqttUrl, "mqtts://station:pw@broker.lan:8884");
    EXPECT_EQ(configuration.mqttUser, "kavetra");
    EXPECT_EQ(configuration.mqttPassword, "Secret pass");
    EXPECT_EQ(configuration.mqttTopic, "ground/sat");
    EXPECT_TRUE(configuration.mqttHomeAssistant);
    EXPECT_EQ(configuration.mqttHomeAssistantPrefix, "ha");
    EXPECT_TRUE(configuration.problems.empty());

    const Configuration unset = parseConfiguration("TCP_PORT=1\n", "conf.ini");
    EXPECT_EQ(unset.mqttUrl, "");
    EXPECT_FALSE(unset.mqttUser || unset.mqttPassword);
    EXPECT_EQ(unset.mqttTopic, "");
    EXPECT_FALSE(unset.mqttHomeAssistant);
    EXPECT_EQ(unset.mqttHomeAssistantPrefix, "homeassistant");

    // An empty value brings the default back.
    const Configuration reset = parseConfiguration(
        "MQTT_TOPIC=a\nMQTT_TOPIC=\nMQTT_HOMEASSISTANT_PREFIX=b\nMQTT_HOMEASSISTANT_PREFIX=\n",
        "c");
    EXPECT_EQ(reset.mqttTopic, "");
    EXPECT_EQ(reset.mqttHomeAssistantPrefix, "homeassistant");

    const std::pair<const char*, const char*> bad[] = {
        // Never the password, neither in the address nor on its own.
        {"MQTT_URL=mqtt://u:topsecret77@h/x",
         "MQTT_URL \"mqtt://u@h/x\" is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT] address"},
        {"MQTT_URL=http://h",
         "MQTT_URL \"http://h\" is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT] address"},
        {"MQTT_TOPIC=a/#", "MQTT_TOPIC \"a/#\" is no topic prefix (levels joined by /, no + or #, "
                           "not beginning with $)"},
        {"MQTT_HOMEASSISTANT_PREFIX=$SYS",
         "MQTT_HOMEASSISTANT_PREFIX \"$SYS\" is no topic prefix (levels joined by /, no + or #, "
         "not beginning with $)"},
    };
    for (const auto& [line, problem] : bad) {
        const Configuration skipped = parseConfiguration(line, "conf.ini");
        EXPECT_EQ(
            skipped.problems,
            std::vector<std::string>{"conf.ini line 1: " + std::string(problem) + ", line skipped"})
            << line;
        EXPECT_EQ(skipped.mqttUrl, "");
        EXPECT_EQ(skipped.mqttTopic, "");
        EXPECT_EQ(skipped.mqttHomeAssistantPrefix, "homeassistant");
    }
}

TEST(ConfigFile, AddressesInMessagesKeepNoPasswordOrQuery) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://db.example.org/api/telemetry/", "https://db.example.org/api/telemetry/"},
        {"http://admin:s3cret@127.0.0.1:8086/write?db=k&u=a&p=s3cret",
         "http://admin@127.0.0.1:8086/write?..."},
        {"http://:s3cret@host/", "http://@host/"},
        {"http://host?token=s3cret", "http://host?..."},
        {"http://host/#s3cret", "http://host/"},
        {"u:s3cret@host", "u@host"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(urlForMessages(url), shown) << url;
    }
}

TEST(ConfigFile, JsonLogOnlyWithYesInAnyCase) {
    const std::pair<const char*, bool> cases[] = {{"", false},
                                                  {"JSON_LOG=YES\n", true},
                                                  {"json_log = yes\n", true},
                                                  {"JSON_LOG=no\n", false},
                                                  {"JSON_LOG=\n", false},
                                                  {"JSON_LOG=YES\nJSON_LOG=1\n", false},
                                                  {"JSON_LOG=YESS\n", false}};
    for (const auto& [bytes, expected] : cases) {
        const Configuration configuration =
            parseConfiguration(std::string("TCP_PORT=1\n") + bytes, "c");
        EXPECT_EQ(configuration.jsonLog, expected) << bytes;
        EXPECT_TRUE(configuration.problems.empty()) << bytes;
    }
}

// The web server listens only where HTTP_LISTEN says; a value that names no address and port
// is a problem, not a server on some default.
TEST(ConfigFile, HttpListenIsAnAddressAndPortOrNothing) {
    const struct {
        const char* bytes;
        std::optional<std::string> listen;
        const char* problem;
    } cases[] = {
        {"", std::nullopt, nullptr},
        {"HTTP_LISTEN = 127.0.0.1:8088\n", "127.0.0.1:8088", nullptr},
        {"http_listen=[::]:8088\n", "[::]:8088", nullptr},
        {"HTTP_LISTEN=0.0.0.0:8088\nHTTP_LISTEN=\n", std::nullopt, nullptr},
        {"HTTP_LISTEN=8088\n", std::nullopt,
         "c line 2: HTTP_LISTEN \"8088\" is no ADDRESS:PORT (127.0.0.1:8734, [::]:8734), line "
         "skipped"},
    };
    for (const auto& c : cases) {
        const Configuration configuration =
            parseConfiguration(std::string("TCP_PORT=1\n") + c.bytes, "c");
        EXPECT_EQ(configuration.httpListen, c.listen) << c.bytes;
        EXPECT_EQ(configuration.problems.size(), c.problem == nullptr ? 0u : 1u)
            << c.bytes << ::testing::PrintToString(configuration.problems);
        if (c.problem != nullptr && !configuration.problems.empty()) {
            EXPECT_EQ(configuration.problems[0], c.problem);
        }
    }
}

} // namespace
} // namespace kavetra
