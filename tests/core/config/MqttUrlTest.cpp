/*
 * Checks parseMqttUrl and topicPrefix. An MqttUrl is compared as a whole; in the expected values,
 * the first flag marks mqtts and the last is set whenever a user part ending in "@" is present.
 * The scheme's case does not matter, the ports default to 1883 and 8883, and one trailing slash is
 * allowed.
 */
#include "core/config/MqttUrl.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

TEST(MqttUrl, Addresses) {
    const struct {
        const char* text;
        MqttUrl url;
    } cases[] = {
        {"mqtt://broker", {false, "broker", 1883, "", "", false}},
        {"MQTTS://broker.example.org/", {true, "broker.example.org", 8883, "", "", false}},
        {"mqtt://127.0.0.1:1884", {false, "127.0.0.1", 1884, "", "", false}},
        {"mqtts://[::1]:8884", {true, "::1", 8884, "", "", false}},
        {"mqtt://[fe80::1]", {false, "fe80::1", 1883, "", "", false}},
        {"mqtt://station@h", {false, "h", 1883, "station", "", true}},
        // The last "@" ends the user part; escapes for what the address cannot hold.
        {"mqtt://st:p@ss:w%40rd%3A@h:1", {false, "h", 1, "st", "p@ss:w@rd:", true}},
        {"mqtt://:pw@h", {false, "h", 1883, "", "pw", true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseMqttUrl(c.text), c.url) << c.text;
    }
}

// Refused: any path, query or fragment, an empty host or port, a port outside 1 to 65535, bad
// percent escapes and a space.
TEST(MqttUrl, NotAnAddress) {
    for (const char* text :
         {"", "broker", "http://broker", "mqtt://", "mqtt://:1883", "mqtt://h:", "mqtt://h:0",
          "mqtt://h:65536", "mqtt://h:+1", "mqtt://h:80x", "mqtt://h/topic", "mqtt://h?x=1",
          "mqtt://h#x", "mqtt://[::1", "mqtt://[]:1", "mqtt://[::1]x", "mqtt://u:%4@h",
          "mqtt://u:%zz@h", "mqtt://a b"}) {
        EXPECT_FALSE(parseMqttUrl(text)) << text;
    }
}

// One trailing slash is dropped. Refused: empty texts, wildcards, a leading "$" or "/", empty
// levels and an embedded NUL byte.
TEST(MqttUrl, TopicPrefixes) {
    const std::pair<const char*, const char*> good[] = {
        {"kavetra/DL0ABC", "kavetra/DL0ABC"}, {"home/sat/", "home/sat"}, {"a", "a"}};
    for (const auto& [text, prefix] : good) {
        EXPECT_EQ(topicPrefix(text), std::optional<std::string>(prefix)) << text;
    }
    for (const char* text : {"", "/", "a/+/b", "a/#", "$SYS/x", "/lead", "a//b"}) {
        EXPECT_FALSE(topicPrefix(text)) << text;
    }
    EXPECT_FALSE(topicPrefix(std::string_view("a\0b", 3)));
}

} // namespace
} // namespace kavetra
