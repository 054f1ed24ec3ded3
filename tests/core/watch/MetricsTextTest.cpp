/*
 * Checks metricsText, which writes a StationSnapshot and the process's own figures as metrics
 * exposition text: a HELP and a TYPE line for each family, then its samples. Samples are labelled
 * by version, forwarding target, channel or receiver where a family has several. A value that does
 * not exist yet, such as an empty queue's oldest beacon, a record before the first beacon, or pass
 * data without orbital elements, gets no sample. The file also checks metricNumber and
 * metricLabel, and compares readProcessFigures with what getrusage and /proc/self/status report.
 */
#include "core/watch/MetricsText.h"

#include "core/telemetry/ChannelKeys.h"
#include "core/watch/ProcessFigures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace kavetra {
namespace {

// The sample lines of `name` (with their labels), in order.
std::vector<std::string> samplesOf(const std::string& text, const std::string& name) {
    // Requiring a space or '{' right after the name keeps out the # HELP and # TYPE lines and any
    // family whose name merely starts with this one.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + " ") || line.starts_with(name + "{")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A snapshot with a value for every family. Channel n holds n + 0.5, so each channel sample shows
// its own channel. Of the two queues, one waits with an oldest beacon and the other is empty with
// none.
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
    // The process figures given here (resident bytes, CPU seconds and start time) come back
    // unchanged in the process families below.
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
    EXPECT_EQ(samplesOf(text, "kavetra_beacons_waiting_for_log"),
              std::vector<std::string>{"kavetra_beacons_waiting_for_log 3"});
    EXPECT_EQ(samplesOf(text, "kavetra_last_beacon_timestamp_seconds"),
              std::vector<std::string>{"kavetra_last_beacon_timestamp_seconds 1765596100.123"});
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_connected"),
              std::vector<std::string>{"kavetra_kiss_connected 1"});
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_reconnects_total"),
              std::vector<std::string>{"kavetra_kiss_reconnects_total 2"});
    EXPECT_EQ(samplesOf(text, "kavetra_forward_queue_length"),
              (std::vector<std::string>{"kavetra_forward_queue_length{target=\"satnogs\"} 4",
                                        "kavetra_forward_queue_length{target=\"influxdb\"} 0"}));
    // An empty queue has no oldest beacon: no sample rather than a 0 that reads as 1970.
    EXPECT_EQ(
        samplesOf(text, "kavetra_forward_oldest_waiting_timestamp_seconds"),
        std::vector<std::string>{
            "kavetra_forward_oldest_waiting_timestamp_seconds{target=\"satnogs\"} 1765596000"});
    // Each target's own counts, under its own label: a swap of the two families or of the two
    // targets shows.
    EXPECT_EQ(samplesOf(text, "kavetra_forward_delivered_total"),
              (std::vector<std::string>{"kavetra_forward_delivered_total{target=\"satnogs\"} 10",
                                        "kavetra_forward_delivered_total{target=\"influxdb\"} 7"}));
    EXPECT_EQ(samplesOf(text, "kavetra_forward_rejected_total"),
              (std::vector<std::string>{"kavetra_forward_rejected_total{target=\"satnogs\"} 1",
                                        "kavetra_forward_rejected_total{target=\"influxdb\"} 0"}));
    const auto channels = samplesOf(text, "kavetra_channel_value");
    // One sample per channel, in channel order, labelled by channelKey; channel 3 holds 3.5 and
    // prints "3.5".
    ASSERT_EQ(channels.size(), static_cast<size_t>(channelCount));
    for (int channel = 0; channel < channelCount; ++channel) {
        EXPECT_EQ(channels[static_cast<size_t>(channel)],
                  "kavetra_channel_value{channel=\"" + std::string(channelKey(channel)) + "\"} " +
                      std::to_string(channel) + ".5");
    }
    EXPECT_EQ(samplesOf(text, "process_resident_memory_bytes"),
              std::vector<std::string>{"process_resident_memory_bytes 1e+06"});
    EXPECT_EQ(samplesOf(text, "process_cpu_seconds_total"),
              std::vector<std::string>{"process_cpu_seconds_total 2.5"});
    EXPECT_EQ(samplesOf(text, "process_start_time_seconds"),
              std::vector<std::string>{"process_start_time_seconds 1765590000"});
    // The text ends with a line feed, so its last sample is a complete line.
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(MetricsText, WhatDoesNotExistYetIsLeftOut) {
    StationSnapshot fresh;
    fresh.version = "1";
    fresh.startMs = 1765590000500;
    // With empty process figures there is no resident memory sample. The start time comes from the
    // snapshot's startMs instead: 1765590000500 ms gives 1765590000.5 s.
    const std::string text = metricsText(fresh, {});
    EXPECT_TRUE(samplesOf(text, "kavetra_last_beacon_timestamp_seconds").empty());
    EXPECT_TRUE(samplesOf(text, "kavetra_channel_value").empty());
    EXPECT_TRUE(samplesOf(text, "kavetra_forward_queue_length").empty());
    EXPECT_TRUE(samplesOf(text, "process_resident_memory_bytes").empty());
    // A receiver that is not connected still gets a sample, 0, unlike the values that do not exist
    // yet.
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_connected"),
              std::vector<std::string>{"kavetra_kiss_connected 0"});
    EXPECT_EQ(samplesOf(text, "process_start_time_seconds"),
              std::vector<std::string>{"process_start_time_seconds 1765590000.5"});
}

// Several receivers: one sample each, labelled by its name; no sample without a label beside
// them (an alert on kavetra_kiss_connected == 0 would fire twice). One receiver keeps the form
// of earlier versions and names itself in kavetra_beacons_heard_total.
TEST(MetricsText, EachReceiverHasItsOwnSamples) {
    StationSnapshot several = busyStation();
    // Judging by the samples expected below, the fourth field of a source is its connection state,
    // the sixth its reconnects and the eighth its beacons heard. The quote in the second name
    // exercises label escaping.
    several.sources = {{"roof", "10.0.0.5:8001", false, true, 1765590000000, 2, "", 41, 7, ""},
                       {"tn\"c", "/dev/ttyUSB0", true, false, std::nullopt, 0, "gone", 12, 3, ""}};
    const std::string text = metricsText(several, {});
    EXPECT_EQ(samplesOf(text, "kavetra_beacons_heard_total"),
              (std::vector<std::string>{"kavetra_beacons_heard_total{source=\"roof\"} 41",
                                        "kavetra_beacons_heard_total{source=\"tn\\\"c\"} 12"}));
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_connected"),
              (std::vector<std::string>{"kavetra_kiss_connected{source=\"roof\"} 1",
                                        "kavetra_kiss_connected{source=\"tn\\\"c\"} 0"}));
    EXPECT_EQ(samplesOf(text, "kavetra_kiss_reconnects_total"),
              (std::vector<std::string>{"kavetra_kiss_reconnects_total{source=\"roof\"} 2",
                                        "kavetra_kiss_reconnects_total{source=\"tn\\\"c\"} 0"}));

    StationSnapshot one = busyStation();
    // With no sources, the server field labels the single heard counter, so a one-receiver station
    // still names its receiver there.
    one.server = "127.0.0.1:8001";
    EXPECT_EQ(
        samplesOf(metricsText(one, {}), "kavetra_beacons_heard_total"),
        std::vector<std::string>{"kavetra_beacons_heard_total{source=\"127.0.0.1:8001\"} 41"});
}

// When this test program started, as its own clock saw it.
const double programStartSeconds =
    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

double sampleValue(const std::string& text, const std::string& name) {
    const auto samples = samplesOf(text, name);
    // Reads the number after "name " when there is exactly one unlabelled sample, and returns -1
    // otherwise, which fails every bound below.
    return samples.size() == 1 ? std::stod(samples[0].substr(name.size() + 1)) : -1;
}

// The process families are this process's own figures, in the units their names give: bytes,
// seconds of CPU, seconds since 1970; compared with what the system tells by other ways.
TEST(MetricsText, TheProcessFamiliesAreThisProcesssOwnFigures) {
    // User plus system CPU time of a getrusage result, in seconds.
    const auto cpu = [](const rusage& usage) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // Work of our own until the CPU time is well above one clock tick.
    rusage before{};
    // volatile keeps the square roots from being optimised away, so the loop really spends CPU
    // time.
    volatile double sink = 0;
    do {
        for (int i = 0; i < 1'000'000; ++i) {
            sink = sink + std::sqrt(static_cast<double>(i));
        }
        ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    } while (cpu(before) < 0.1);
    StationSnapshot snapshot;
    snapshot.version = "1";
    const std::string text = metricsText(snapshot, readProcessFigures());
    rusage after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    // Clock ticks (1/100 s) against microseconds: a tick's difference either way.
    const double cpuSeconds = sampleValue(text, "process_cpu_seconds_total");
    // The figure is read between the two getrusage calls, so it must lie between their totals,
    // with 0.02 s of slack on each side.
    EXPECT_GE(cpuSeconds, cpu(before) - 0.02);
    EXPECT_LE(cpuSeconds, cpu(after) + 0.02);

    std::ifstream statusFile("/proc/self/status");
    const std::string status{std::istreambuf_iterator<char>(statusFile),
                             std::istreambuf_iterator<char>()};
    const size_t at = status.find("VmRSS:");
    ASSERT_NE(at, std::string::npos) << status;
    // VmRSS is given in kB; stod skips the spaces before the number and stops at the unit, and
    // multiplying by 1024 gives bytes.
    const double rssBytes = std::stod(status.substr(at + 6)) * 1024;
    const double resident = sampleValue(text, "process_resident_memory_bytes");
    // Bounds from 0.8 to 1.25 times allow for memory changing between the two readings.
    EXPECT_GT(resident, rssBytes * 0.8) << text;
    EXPECT_LT(resident, rssBytes * 1.25) << text;

    // The kernel's boot time is in whole seconds.
    const double started = sampleValue(text, "process_start_time_seconds");
    // The margin is two seconds below and one above programStartSeconds, which was taken after the
    // process had already started.
    EXPECT_GT(started, programStartSeconds - 2.0) << text;
    EXPECT_LT(started, programStartSeconds + 1.0) << text;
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
        // Non-finite values take the format's spellings NaN, +Inf and -Inf. 1e21 switches to
        // exponent form, while 1765596100.123 keeps all its digits.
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
        // Label values escape the backslash, the double quote and the line feed; other text, such
        // as the dot in 1.0, is unchanged.
        EXPECT_EQ(metricLabel(label.raw), label.escaped) << label.raw;
    }
}

} // namespace
} // namespace kavetra

namespace kavetra {
namespace {

// The satellite's passes: every value of the snapshot under its name, and none of them (not a
// zero) without elements or place; the status JSON says then what is missing.
TEST(MetricsText, PassesShownOnlyWhenTheStationFollowsThem) {
    // Twelve pass and element families, each checked first without and then with orbital elements.
    const char* families[] = {"kavetra_satellite_elevation_degrees",
                              "kavetra_satellite_azimuth_degrees",
                              "kavetra_next_pass_start_timestamp_seconds",
                              "kavetra_next_pass_max_elevation_degrees",
                              "kavetra_last_pass_end_timestamp_seconds",
                              "kavetra_last_pass_max_elevation_degrees",
                              "kavetra_last_pass_beacons",
                              "kavetra_passes_total",
                              "kavetra_passes_missed_total",
                              "kavetra_beacons_outside_passes_total",
                              "kavetra_elements_epoch_timestamp_seconds",
                              "kavetra_elements_stale"};
    StationSnapshot snapshot = busyStation();
    // A missing text makes the sky unknown, so the default pass pushed into recent must not show
    // as a last pass.
    snapshot.sky.missing = "the station's place: LATITUDE and LONGITUDE are not in /etc/k.ini";
    // What a station without elements still carries must not leak out as values.
    snapshot.sky.recent.push_back({});
    const std::string absent = metricsText(snapshot, {});
    for (const char* family : families) {
        EXPECT_NE(absent.find(std::string("# TYPE ") + family + " "), std::string::npos) << family;
        EXPECT_TRUE(samplesOf(absent, family).empty()) << family;
    }

    orbit::ElementSet elements;
    elements.epochJulianDay = 2461385.5; // 2026-12-11 00:00 UTC
    elements.epochJulianFraction = 0.5;
    elements.meanMotion = 15.2;
    elements.catalogueNumber = 99871;
    snapshot.sky.missing.clear();
    snapshot.sky.sky = std::make_shared<const orbit::Sky>(elements, 49, 8.4, 0, 0);
    snapshot.sky.elevation = -12.25;
    snapshot.sky.azimuth = 301.5;
    orbit::Pass next;
    next.aos = 1797000000.5;
    next.maxElevation = 42.5;
    snapshot.sky.next = next;
    orbit::WatchedPass last;
    last.pass.los = 1796990000.25;
    last.pass.maxElevation = 33.75;
    // A pass with zero beacons still gives a sample of 0, since a last pass exists.
    last.beacons = 0;
    // The last entry of recent supplies the last pass's figures; the default entry before it does
    // not.
    snapshot.sky.recent = {orbit::WatchedPass{}, last};
    snapshot.sky.passesFinished = 7;
    snapshot.sky.passesMissed = 2;
    snapshot.sky.beaconsOutside = 5;
    snapshot.sky.elementsStale = true;
    // The expected epoch sample is (2461385.5 + 0.5 − 2440587.5) × 86400 = 1796990400 s, where
    // 2440587.5 is the Julian day of the Unix epoch.
    const std::string text = metricsText(snapshot, {});
    const std::pair<const char*, const char*> expected[] = {
        {"kavetra_satellite_elevation_degrees", "-12.25"},
        {"kavetra_satellite_azimuth_degrees", "301.5"},
        {"kavetra_next_pass_start_timestamp_seconds", "1797000000.5"},
        {"kavetra_next_pass_max_elevation_degrees", "42.5"},
        {"kavetra_last_pass_end_timestamp_seconds", "1796990000.25"},
        {"kavetra_last_pass_max_elevation_degrees", "33.75"},
        {"kavetra_last_pass_beacons", "0"},
        {"kavetra_passes_total", "7"},
        {"kavetra_passes_missed_total", "2"},
        {"kavetra_beacons_outside_passes_total", "5"},
        {"kavetra_elements_epoch_timestamp_seconds", "1796990400"},
        {"kavetra_elements_stale", "1"},
    };
    // Each family gives exactly one unlabelled sample with the value set above, so a swapped or
    // doubled family shows.
    for (const auto& [family, value] : expected) {
        EXPECT_EQ(samplesOf(text, family),
                  std::vector<std::string>{std::string(family) + " " + value});
    }
}

} // namespace
} // namespace kavetra
