/*
 * Checks KISS byte stuffing: escapeKiss turns FEND into FESC TFEND and FESC into FESC TFESC and
 * changes no other byte, while unescapeKiss undoes just those two pairs in a single left-to-right
 * pass. A FESC that starts no valid pair is kept as it is. A round trip over all 256 byte values
 * ties the two functions together.
 */
#include "core/kiss/Kiss.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kavetra {
namespace {

using test::bytesOf;

// Shared by the escape and the unescape tables: an input body and the bytes the function under
// test must return.
struct UnescapeCase {
    const char* name;
    std::string body;
    std::string expected;
};

TEST(KissFraming, UnescapeUndoesBothEscapesInOnePass) {
    // Because unescaping takes one pass, FESC TFESC TFEND yields FESC TFEND and the produced FESC
    // is not read again; in FESC FESC TFEND the first FESC has no valid partner and is kept, while
    // the second pair becomes FEND.
    const UnescapeCase cases[] = {
        {"empty", "", ""},
        {"plain", "abc", "abc"},
        {"escaped FEND", bytesOf({0x01, FESC, TFEND, 0x02}), bytesOf({0x01, FEND, 0x02})},
        {"escaped FESC", bytesOf({FESC, TFESC}), bytesOf({FESC})},
        {"data FESC then data TFEND", bytesOf({FESC, TFESC, TFEND}), bytesOf({FESC, TFEND})},
        {"stray FESC", bytesOf({FESC, 0x41, 0x42}), bytesOf({FESC, 0x41, 0x42})},
        {"final FESC", bytesOf({0x41, FESC}), bytesOf({0x41, FESC})},
        {"lone FESC", bytesOf({FESC}), bytesOf({FESC})},
        {"stray FESC before an escape", bytesOf({FESC, FESC, TFEND}), bytesOf({FESC, FEND})},
        {"bare FEND and transposed bytes kept", bytesOf({FEND, TFEND, TFESC}),
         bytesOf({FEND, TFEND, TFESC})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unescapeKiss(c.body), c.expected) << c.name;
    }
}

TEST(KissFraming, EscapeReplacesOnlyFendAndFesc) {
    const UnescapeCase cases[] = {
        {"empty", "", ""},
        {"plain", "abc", "abc"},
        {"FEND", bytesOf({0x01, FEND, 0x02}), bytesOf({0x01, FESC, TFEND, 0x02})},
        {"FESC", bytesOf({FESC}), bytesOf({FESC, TFESC})},
        {"data FESC then data TFEND", bytesOf({FESC, TFEND}), bytesOf({FESC, TFESC, TFEND})},
        {"TFEND and TFESC alone", bytesOf({TFEND, TFESC}), bytesOf({TFEND, TFESC})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeKiss(c.body), c.expected) << c.name;
    }
}

TEST(KissFraming, EveryByteValueSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string escaped = escapeKiss(all);
    EXPECT_EQ(escaped.find(static_cast<char>(FEND)), std::string::npos);
    // Of the 256 values only FEND and FESC grow, each by one byte, so 256 bytes escape to 258.
    EXPECT_EQ(escaped.size(), all.size() + 2);
    EXPECT_EQ(unescapeKiss(escaped), all);
}

} // namespace
} // namespace kavetra
