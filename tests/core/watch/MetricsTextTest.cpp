#include "core/watch/MetricsText.h"

#include "core/telemetry/ChannelKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace kavetra {
namespace {

// The sample lines of `name` (with their labels), in order.
std::vector<std::string> samplesOf(const std::string& text, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + " ") || line.starts_with(name + "{")) {
            lines.push_back(line);
        }
    }
    return lines;
}

StationSnapshot busyStation() {
    StationSnapshot snapshot;
    snapshot.version = "1.2.3";
    snapshot.connected = true;
    snapshot.reconnects = 2;
    snapshot.beaconsReceived = 41;
    snapshot.waitingForLog = 3;
    snapshot.lastBeaconMs = 1765596100123;
    TelemetryRecord record;
    for (int channel = 0; channel < channelCount; ++channel) {
        record.channelValues[static_cast<size_t>(channel)] = channel + 0.5;
    }
    snapshot.lastRecord = record;
    snapshot.queues = {{"satnogs", "SatNOGS DB", 4, 1765596000000, 10, 1, "", 0, 0},
                       {"influxdb", "InfluxDB", 0, std::nullopt, 7, 0, "", 0, 0}};
    return snapshot;
}

TEST(MetricsText, EveryFamilyHasHelpAndTypeAndTheValuesOfTheSnapshot) {
    const std::string text = metricsText(busyStation(), {1e6, 2.5, 1765590000});
    for (const char* family :
         {"kavetra_build_info", "kavetra_beacons_received_total", "kavetra_beacons_waiting_for_log",
          "kavetra_last_beacon_timestamp_seconds", "kavetra_kiss_connected",
          "kavetra_kiss_reconnects_total", "kavetra_forward_queue_length",
          "kavetra_forward_oldest_waiting_timestamp_seconds", "kavetra_forward_delivered_total",
          "kavetra_forward_rejected_total", "kavetra_channel_value",
          "process_resident_memory_bytes", "process_cpu_seconds_total",
          "process_start_time_seconds"}) {
        EXPECT_NE(text.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
        EXPECT_NE(text.find(std::string("# TYPE ") + family + " "), std::string::npos) << family;
    }
    EXPECT_EQ(samplesOf(text, "kavetra_build_info"),
              std::vector<std::string>{"kavetra_build_info{version=\"1.2.3\"} 1"});
    EXPECT_EQ(samplesOf(text, "kavetra_beacons_received_total"),
              std::vector<std::string>{"kavetra_beacons_received_total 41"});
    EXPECT_EQ(samplesOf(text, "kavetra_last_beacon_timestamp_seconds"),
              std::vector<std::string>{"kavetra_last_beacon_timestamp_seconds 1765596100.123"});
    EXPECT_EQ(samplesOf(text, "kavetra_forward_queue_length"),
              (std::vector<std::string>{"kavetra_forward_queue_length{target=\"satnogs\"} 4",
                                        "kavetra_forward_queue_length{target=\"influxdb\"} 0"}));
    // An empty queue has no oldest beacon: no sample rather than a 0 that reads as 1970.
    EXPECT_EQ(
        samplesOf(text, "kavetra_forward_oldest_waiting_timestamp_seconds"),
        std::vector<std::string>{
            "kavetra_forward_oldest_waiting_timestamp_seconds{target=\"satnogs\"} 1765596000"});
    const auto channels = samplesOf(text, "kavetra_channel_value");
    ASSERT_EQ(channels.size(), static_cast<size_t>(channelCount));
    EXPECT_EQ(channels[34],
              "kavetra_channel_value{channel=\"" + std::string(channelKey(34)) + "\"} 34.5");
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(MetricsText, WhatDoesNotExistYetIsLeftOut) {
    StationSnapshot fresh;
    fresh.version = "1";
    fresh.startMs = 1765590000500;
    const std::string text = metricsText(fresh, {});
    EXPECT_TRUE(samplesOf(text, "kavetra_last_beacon_timestamp_seconds").empty());
    EXPECT_TRUE(samplesOf(text, "kavetra_channel_value").empty());
    EXPECT_TRUE(samplesOf(text, "kavetra_forward_queue_length").empty());
    EXPECT_TRUE(samplesOf(text, "process_resident_memory_bytes").empty());
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_connected"),
              std::vector<std::string>{"kavetra_kiss_connected 0"});
    EXPECT_EQ(samplesOf(text, "process_start_time_seconds"),
              std::vector<std::string>{"process_start_time_seconds 1765590000.5"});
}

TEST(MetricsText, NumbersAndLabelsAsTheFormatWritesThem) {
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {0, "0"},
        {-2.25, "-2.25"},
        {1765596100.123, "1765596100.123"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& number : numbers) {
        EXPECT_EQ(metricNumber(number.value), number.text) << number.text;
    }
    const struct {
        const char* raw;
        const char* escaped;
    } labels[] = {
        {"1.0", "1.0"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
    };
    for (const auto& label : labels) {
        EXPECT_EQ(metricLabel(label.raw), label.escaped) << label.raw;
    }
}

} // namespace
} // namespace kavetra
