/*
 * Tests the InfluxDB line protocol output: the measurement with a station tag, one float field per
 * telemetry channel plus an integer flags field, and the timestamp; the escaping of the tag;
 * timestamps that keep beacons of one millisecond apart; the dropping of non-finite values;
 * InfluxPointWriter decoding queued frames; and lat and lon fields from configured orbital
 * elements. The helpers splitUnescaped and parse turn each written line back into its series key,
 * its fields by name and its timestamp, so tests can compare single fields.
 */
#include "core/forward/InfluxLine.h"

#include "core/forward/ConfiguredPositions.h"
#include "core/io/FileBytes.h"
#include "core/orbit/Frames.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/ChannelKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <unistd.h>

namespace kavetra {
namespace {

// The parts of one line: measurement and tags, the fields by name, the timestamp.
struct ParsedLine {
    std::string seriesKey;
    std::map<std::string, std::string> fields;
    std::string timestamp;
};

// Splits on blanks and commas that are not escaped; enough for the lines we write.
std::vector<std::string> splitUnescaped(std::string_view text, char separator) {
    // Starting with one empty part means an empty text gives one empty part, and a leading
    // separator gives an empty first part.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // An escaped pair is copied with its backslash, so an escaped blank or comma never splits;
        // a lone backslash at the end is kept as a plain character.
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

ParsedLine parse(std::string_view line) {
    EXPECT_TRUE(line.ends_with('\n'));
    // The newline is dropped even when the expectation above failed.
    line.remove_suffix(1);
    const std::vector<std::string> sections = splitUnescaped(line, ' ');
    EXPECT_EQ(sections.size(), 3u) << line;
    ParsedLine parsed;
    // Returning early avoids indexing a short sections vector.
    if (sections.size() != 3) {
        return parsed;
    }
    parsed.seriesKey = sections[0];
    for (const std::string& field : splitUnescaped(sections[1], ',')) {
        // A field without '=' gives npos, and npos + 1 wraps to 0, so the whole text becomes both
        // key and value.
        const size_t equals = field.find('=');
        parsed.fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    parsed.timestamp = sections[2];
    return parsed;
}

TEST(InfluxLine, MeasurementTagFieldsAndMillisecondTimestamp) {
    std::array<double, channelCount> values{};
    for (int i = 0; i < channelCount; ++i) {
        // Values run -10, -8.5, -7, and so on, so each channel is distinct and some are negative
        // or fractional.
        values[static_cast<size_t>(i)] = i * 1.5 - 10;
    }
    values[7] = 4294967295.0;
    // 0.1 has no exact binary form, so reading it back equal demands shortest round-trip
    // formatting.
    values[15] = 0.1;
    const ParsedLine line = parse(influxLine("DL0ABC", values, 0xA5, 1797130900123));
    EXPECT_EQ(line.seriesKey, "kavetra,station=DL0ABC");
    EXPECT_EQ(line.timestamp, "1797130900123");
    // One field per channel plus flags.
    EXPECT_EQ(line.fields.size(), static_cast<size_t>(channelCount + 1));
    // 0xA5 is 165, written with the integer suffix i.
    EXPECT_EQ(line.fields.at("flags"), "165i");
    for (int i = 0; i < channelCount; ++i) {
        const std::string& text = line.fields.at(std::string(channelKey(i)));
        // A float field: no integer suffix, and it reads back as the same double.
        EXPECT_FALSE(text.ends_with('i')) << text;
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // Exact equality, not a tolerance: the text must read back as the very same double.
        EXPECT_EQ(back, values[static_cast<size_t>(i)]) << channelKey(i);
    }
    EXPECT_EQ(line.fields.at("eps_uptime"), "4294967295");
}

TEST(InfluxLine, StationTagEscaping) {
    const struct {
        std::string callsign;
        const char* tag;
    } cases[] = {
        {"DL0ABC", "station=DL0ABC"},
        {"", "station=unknown"},
        {"DL0ABC portable", "station=DL0ABC\\ portable"},
        {"a,b=c", "station=a\\,b\\=c"},
        {"back\\slash\\", "station=back_slash_"},
        {"two\nlines\r", "station=two_lines_"},
    };
    const std::array<double, channelCount> values{};
    for (const auto& c : cases) {
        const std::string line = influxLine(c.callsign, values, 0, 0);
        EXPECT_EQ(splitUnescaped(line, ' ').front(), std::string("kavetra,") + c.tag) << c.callsign;
        // Whatever the callsign holds, the line ends in exactly one newline.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.callsign;
    }
}

TEST(InfluxLine, BeaconsOfOneMillisecondKeepTheirOwnPointsAndARepeatOverwritesItself) {
    const QueuedBeacon a{1797130900123, "\x01\x02" + synthetic::payload(1)};
    const QueuedBeacon b{1797130900123, "\x01\x02" + synthetic::payload(2)};
    // Same millisecond, other bytes: different nanosecond timestamps. A copy of a gets the same
    // one, so a repeat of a frame lands on its own point and overwrites it.
    EXPECT_NE(influxTimestampNs(a), influxTimestampNs(b));
    EXPECT_EQ(influxTimestampNs(a), influxTimestampNs(QueuedBeacon(a)));
    for (const QueuedBeacon& beacon : {a, b}) {
        // Still the receive time to the millisecond.
        EXPECT_EQ(influxTimestampNs(beacon) / 1'000'000, 1797130900123);
    }
}

TEST(InfluxLine, NonFiniteValuesAreLeftOut) {
    std::array<double, channelCount> values{};
    values[3] = std::numeric_limits<double>::quiet_NaN();
    values[4] = std::numeric_limits<double>::infinity();
    const ParsedLine line = parse(influxLine("X", values, 1, 5));
    EXPECT_EQ(line.fields.count("com_latest_rssi"), 0u);
    EXPECT_EQ(line.fields.count("com_bit_corrections"), 0u);
    // NaN and infinity drop two fields from channelCount + 1, leaving channelCount - 1.
    EXPECT_EQ(line.fields.size(), static_cast<size_t>(channelCount - 1));
}

TEST(InfluxLine, PointWriterDecodesEachQueuedFrame) {
    std::vector<QueuedBeacon> beacons;
    for (int i = 0; i < 3; ++i) {
        beacons.push_back({1797130900000 + i, "\x01\x02" + synthetic::payload(i)});
    }
    InfluxPointWriter writer;
    // The expected values below come from decoding the payload without the two leading bytes.
    const std::string text = writer.lines("DL0ABC", beacons);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // end is one past the newline, so each slice keeps the '\n' that parse requires.
        const size_t end = text.find('\n', start) + 1;
        const ParsedLine line = parse(text.substr(start, end - start));
        start = end;
        // A fresh store for each beacon keeps earlier records out of the comparison.
        RecordStore store;
        std::string receiveTime;
        DiagnosticLog diagnostics(0);
        ReadingContext context{store, receiveTime, diagnostics};
        ASSERT_EQ(decodeBeacon(synthetic::payload(i), context), DecodeStatus::Complete);
        // The flags field is byte 4 of the payload, written as an integer.
        const auto flags = static_cast<unsigned char>(synthetic::payload(i)[4]);
        EXPECT_EQ(line.fields.at("flags"), std::to_string(flags) + "i");
        EXPECT_EQ(line.timestamp,
                  std::to_string(influxTimestampNs(beacons[static_cast<size_t>(i)])));
        for (int c = 0; c < channelCount; ++c) {
            double back = -1;
            const std::string& value = line.fields.at(std::string(channelKey(c)));
            std::from_chars(value.data(), value.data() + value.size(), back);
            EXPECT_EQ(back, store.recordAt(1).channelValues[static_cast<size_t>(c)]) << c;
        }
    }
    // A cut frame still makes a point, with what it holds.
    const std::vector<QueuedBeacon> cut = {{7, "\x01\x02\x00"}};
    // With an empty callsign this line is also tagged unknown, and the flags byte 0 gives "0i".
    EXPECT_EQ(parse(writer.lines("", cut)).fields.at("flags"), "0i");
}

TEST(InfluxLine, PointsCarryThePointBelowTheSatelliteWhenConfIniGivesTheElements) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kavetra-influx-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string elements =
        readFileBytes(std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle").value_or("");
    ASSERT_FALSE(elements.empty());
    // writeFileBytes returns 0 on success.
    ASSERT_EQ(writeFileBytes(folder / "sets.tle", elements), 0);
    // 2026-12-11 12:05 UTC, five minutes after the set's epoch.
    const std::vector<QueuedBeacon> beacons = {{1796990700000, "\x01\x02" + synthetic::payload(0)}};
    // The copy fetched from TLE_URL is the newer source: it comes before TLE_FILE, which
    // serves while nothing has been fetched yet.
    ASSERT_EQ(writeFileBytes(folder / "old.tle", "no element set here\n"), 0);
    struct Case {
        const char* name;
        std::string conf;
        bool position;
        std::filesystem::path fetched = {};
    };
    const Case cases[] = {
        {"relative to conf.ini", "TLE_FILE = sets.tle\n", true},
        {"with the station's place", "TLE_FILE = sets.tle\nLATITUDE = 49\nLONGITUDE = 8.4\n", true},
        {"no TLE_FILE", "LATITUDE = 49\nLONGITUDE = 8.4\n", false},
        {"a missing file", "TLE_FILE = none.tle\n", false},
        {"no set of NORAD_ID", "TLE_FILE = sets.tle\nNORAD_ID = 12345\n", false},
        {"a fetched copy only", "", true, folder / "sets.tle"},
        {"a fetched copy before TLE_FILE", "TLE_FILE = old.tle\n", true, folder / "sets.tle"},
        {"nothing fetched yet: TLE_FILE", "TLE_FILE = sets.tle\n", true, folder / "none.tle"},
        {"nothing fetched, no TLE_FILE", "", false, folder / "none.tle"},
    };
    // The reference position comes straight from the set for 99871 at the beacon time in seconds,
    // so each case that should have a position must match it.
    const orbit::Sgp4 model(*orbit::findElementSet(elements, 99871).set);
    const orbit::SatellitePosition want = orbit::satellitePosition(model, 1796990700.0);
    ASSERT_TRUE(want.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration configuration = parseConfiguration(c.conf, "conf.ini");
        // Setting the file path is what lets a relative TLE_FILE resolve inside the folder.
        configuration.file = (folder / "conf.ini").string();
        InfluxPointWriter writer;
        // The fetched path is tried before TLE_FILE, and TLE_FILE only serves when that path holds
        // no file.
        writer.setPositions(configuredPositions(configuration, c.fetched));
        const ParsedLine line = parse(writer.lines("DL0ABC", beacons));
        EXPECT_EQ(line.fields.count("lat"), c.position ? 1u : 0u);
        EXPECT_EQ(line.fields.count("lon"), c.position ? 1u : 0u);
        // The channel fields are written in every case, with or without a position.
        EXPECT_EQ(line.fields.count(std::string(channelKey(0))), 1u);
        // The count check keeps at() from throwing when lat is missing, so a failed case reports
        // and does not abort.
        if (c.position && line.fields.count("lat") == 1) {
            EXPECT_NEAR(std::stod(line.fields.at("lat")), want.subPoint.latitude, 1e-9);
            EXPECT_NEAR(std::stod(line.fields.at("lon")), want.subPoint.longitude, 1e-9);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kavetra
