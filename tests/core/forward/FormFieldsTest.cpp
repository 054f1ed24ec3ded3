/*
 * Checks how a queued beacon becomes a SatNOGS telemetry form: the field list and its order, the
 * hemisphere-lettered coordinates, the upper-case frame hex and the URL-encoded body. A last test
 * decodes a beacon live, then reads the posted hex back through the SatNOGS CSV reader into the
 * same store. It then compares the two records.
 */
#include "core/forward/SatnogsForm.h"

#include "core/readers/SatnogsCsvReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavetra {
namespace {

// The frame is two leading bytes followed by the synthetic payload of that index; the live decode
// below skips those two bytes.
QueuedBeacon beacon(int index, std::int64_t receivedAtMs) {
    return {receivedAtMs, "\x01\x02" + synthetic::payload(index)};
}

// Returns the value of the first pair with that key; "<missing>" makes an absent field fail with a
// readable value.
std::string field(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return "<missing>";
}

TEST(SatnogsForm, ExactlyTheFieldsOfTheTelemetryApiInOrder) {
    const SatnogsStation station{"DL0ABC", 49.731449, 8.955644, 99871, "kavetra 0.1.0"};
    const FormFields fields = satnogsFormFields(station, beacon(0, 1797130900123));
    std::vector<std::string> names;
    for (const auto& entry : fields) {
        names.push_back(entry.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"noradID", "source", "timestamp", "frame", "locator",
                                               "longitude", "latitude", "version"}));
    EXPECT_EQ(field(fields, "noradID"), "99871");
    EXPECT_EQ(field(fields, "source"), "DL0ABC");
    EXPECT_EQ(field(fields, "timestamp"), "2026-12-13T03:01:40.123Z");
    EXPECT_EQ(field(fields, "locator"), "longLat");
    EXPECT_EQ(field(fields, "longitude"), "8.95564E");
    EXPECT_EQ(field(fields, "latitude"), "49.73145N");
    EXPECT_EQ(field(fields, "version"), "kavetra 0.1.0");
    // Two hex digits per byte, so 184 digits is a 92-byte frame with the two leading bytes
    // included.
    EXPECT_EQ(field(fields, "frame").size(), 184u);
}

TEST(SatnogsForm, CoordinatesTakeHemisphereLetters) {
    // Five decimals, then the letter, with the sign judged after rounding: -0.000001 becomes
    // 0.00000N with the positive letter, -0.00001 stays 0.00001W, and -179.999996 rounds up to
    // 180.00000W.
    const struct {
        double degrees;
        char positive, negative;
        const char* text;
    } cases[] = {
        {8.955644, 'E', 'W', "8.95564E"},      {-8.955644, 'E', 'W', "8.95564W"},
        {49.731449, 'N', 'S', "49.73145N"},    {-49.731449, 'N', 'S', "49.73145S"},
        {-0.000001, 'N', 'S', "0.00000N"},     {0.0, 'E', 'W', "0.00000E"},
        {-179.999996, 'E', 'W', "180.00000W"}, {-33.5, 'N', 'S', "33.50000S"},
        {90.0, 'N', 'S', "90.00000N"},         {-0.00001, 'E', 'W', "0.00001W"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coordinateText(c.degrees, c.positive, c.negative), c.text) << c.degrees;
    }
}

TEST(SatnogsForm, FrameIsContiguousUpperCaseHex) {
    // Built with an explicit length of 6 so the zero byte is kept; each byte gives two upper-case
    // digits, leading zeros included.
    EXPECT_EQ(frameHex(std::string("\x00\x0a\xab\xff\xc0\xdb", 6)), "000AABFFC0DB");
    EXPECT_EQ(frameHex(""), "");
}

TEST(SatnogsForm, UrlEncodingOfTheBody) {
    // Pairs are joined by & and spaces become +. Letters, digits and *-._ are kept, while
    // everything else, ~, the colon and each UTF-8 byte included, becomes %XX in upper-case hex.
    // No fields give an empty body.
    const struct {
        FormFields fields;
        const char* body;
    } cases[] = {
        {{{"a", "b"}}, "a=b"},
        {{{"source", "DL0ABC"}, {"version", "kavetra 0.1.0"}},
         "source=DL0ABC&version=kavetra+0.1.0"},
        {{{"x", "a&b=c+d%/?"}}, "x=a%26b%3Dc%2Bd%25%2F%3F"},
        {{{"x", "*-._~"}}, "x=*-._%7E"},
        {{{"x", std::string("\xc3\xa4\n", 3)}}, "x=%C3%A4%0A"},
        {{{"timestamp", "2026-12-13T03:01:40.123Z"}}, "timestamp=2026-12-13T03%3A01%3A40.123Z"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formUrlEncode(c.fields), c.body);
    }
}

// What we post must be what a SatNOGS export would hold, so that our own reader turns the
// forwarded frame back into the very record the live feed decoded.
TEST(SatnogsForm, OurSatnogsReaderReadsAPostedFrameBackIntoTheSameRecord) {
    for (int index : {0, 1, 4, 7}) {
        const QueuedBeacon queued = beacon(index, 1797130900123);
        const std::string hex = field(satnogsFormFields({}, queued), "frame");

        RecordStore store;
        std::string receiveTime = "2026-12-13 03:01:40 UTC";
        DiagnosticLog diagnostics;
        ReadingContext live{store, receiveTime, diagnostics};
        // substr(2) drops the two leading bytes; the live decode and the CSV read share one
        // context, so the store holds the live record at 1 and the read one at 2.
        ASSERT_EQ(decodeBeacon(std::string_view(queued.frame).substr(2), live),
                  DecodeStatus::Complete);
        readSatnogsCsvText("2026-12-13 03:01:40|" + hex + "\r\n", live);
        ASSERT_EQ(store.recordCount(), 2);
        const TelemetryRecord& a = store.recordAt(1);
        const TelemetryRecord& b = store.recordAt(2);
        EXPECT_EQ(a.rxTimeText, b.rxTimeText);
        EXPECT_EQ(a.rtcText, b.rtcText);
        EXPECT_EQ(a.subsystemFlags, b.subsystemFlags);
        // Compared as raw bytes, so -0.0 against 0.0 or differing NaN bits also count as a
        // mismatch.
        EXPECT_EQ(std::memcmp(a.channelValues.data(), b.channelValues.data(),
                              sizeof(double) * channelCount),
                  0)
            << index;
    }
}

} // namespace
} // namespace kavetra
