/*
 * Checks the hand-written JSON line builders against nlohmann::json, byte for byte. For every text
 * and value case, both jsonLine and the two-part appendJsonLineStart plus appendJsonLineRest must
 * give exactly what dumpedLine gives. dumpedLine builds an ordered object with record, rtc, flags,
 * rx and values, dumps it and adds a newline.
 */
#include "core/export/JsonLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kavetra {
namespace {

// The line as nlohmann::json writes the object: what the lines have always been, byte for byte.
std::string dumpedLine(const TelemetryRecord& record, long long number) {
    // nlohmann::json throws on dump when a string is not valid UTF-8, so each byte is taken as a
    // Latin-1 code point: below 0x80 it stays, above it becomes two bytes, e.g. 0xE9 gives 0xC0|3
    // = 0xC3 then 0x80|0x29 = 0xA9.
    const auto utf8 = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0x80) {
                out.push_back(c);
            } else {
                out.push_back(static_cast<char>(0xC0 | code >> 6));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
        }
        return out;
    };
    nlohmann::ordered_json line;
    line["record"] = number;
    line["rtc"] = utf8(record.rtcText);
    line["flags"] = utf8(record.subsystemFlags);
    line["rx"] = utf8(record.rxTimeText);
    line["values"] = record.channelValues;
    return line.dump() + "\n";
}

// Texts with every byte, escapes and Latin-1 included, and numbers of every kind: whole ones
// around where the digits change, -0, fractions, the exponent forms, and what JSON cannot hold.
TEST(JsonLines, LinesAreWhatTheJsonLibraryWrites) {
    std::vector<std::string> texts = {"", "2020-12-18 13:45:07", "00111111",
                                      "2020-12-18 14:01:01.020 UTC", "say \"now\" \\ / ;"};
    std::string everyByte;
    for (int c = 0; c < 256; ++c) {
        everyByte.push_back(static_cast<char>(c));
    }
    texts.push_back(everyByte);
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             9999.0,
                             10000.0,
                             -32768.0,
                             43981.0,
                             99999999.0,
                             100000000.0,
                             4294967295.0,
                             4294967296.0,
                             -4294967296.0,
                             999999999999999.0,
                             -999999999999999.0,
                             1e15,
                             -1e15,
                             1e20,
                             0.5,
                             3.3,
                             -0.001,
                             1e-7,
                             2.675,
                             4294967295.5,
                             1e300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    long long number = 1;
    for (const std::string& text : texts) {
        // The 29 values are read cyclically from start, so starts 0, 7, 14, 21 and 28 give five
        // records per text, rotating the values across channels; the non-finite ones, which
        // nlohmann writes as null, land in different places each time.
        for (size_t start = 0; start < std::size(values); start += 7) {
            TelemetryRecord record;
            record.rtcText = text;
            record.subsystemFlags = text.substr(0, 8);
            // Differs from rtc by a trailing x, so a text written into the wrong field would show.
            record.rxTimeText = text + "x";
            for (size_t i = 0; i < record.channelValues.size(); ++i) {
                record.channelValues[i] = values[(start + i) % std::size(values)];
            }
            // Large record numbers too, without signed overflow: the step wraps as unsigned and
            // stays below 2^63.
            number = static_cast<long long>((static_cast<unsigned long long>(number) * 7 + 1) &
                                            0x7fff'ffff'ffff'ffffULL);
            EXPECT_EQ(jsonLine(record, number), dumpedLine(record, number)) << number;
            // The split builders, joined, must give the same bytes as the one-call form.
            std::string pieces;
            appendJsonLineStart(pieces, number);
            appendJsonLineRest(pieces, record);
            EXPECT_EQ(pieces, dumpedLine(record, number));
        }
    }
    // Every value in the last place, where the array ends.
    for (const double value : values) {
        TelemetryRecord record;
        record.channelValues.back() = value;
        EXPECT_EQ(jsonLine(record, 1), dumpedLine(record, 1)) << value;
    }
}

} // namespace
} // namespace kavetra
