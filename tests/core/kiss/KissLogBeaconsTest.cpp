/*
 * Checks that beaconFramesOfLog picks only beacon frames out of a raw KISS log and returns each
 * one as the exact bytes it has in the log. A built log mixes timestamp frames of both kinds,
 * junk, a short data frame and a beacon frame one byte too long, none of which may be returned;
 * the example log must yield six frames, each found verbatim in the file.
 */
#include "core/kiss/KissLogBeacons.h"
#include "core/io/FileBytes.h"
#include "support/KissTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::beaconBody;
using test::bytesOf;
using test::kissFrame;
using test::taggedPayload;

TEST(KissLogBeacons, OnlyBeaconFramesExactlyAsTheyStand) {
    const std::string a = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string b = kissFrame(beaconBody(0x10, taggedPayload(2, true)));
    const std::string stamp = kissFrame(test::textStampBody("2020-12-18 13:45:10.007 UTC"));
    // The last frame is a beacon body plus one byte, so a frame of the wrong length is dropped
    // even when its command is a data command.
    const std::string log = stamp + a + "junk" + kissFrame(bytesOf({0, 1})) + stamp + b +
                            kissFrame(test::binaryStampBody(1608300000123)) +
                            kissFrame(beaconBody(0x00, taggedPayload(3)) + "x");
    EXPECT_EQ(beaconFramesOfLog(log), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(beaconFramesOfLog("").empty());
}

TEST(KissLogBeacons, TheExampleLogHoldsSixBeacons) {
    const auto bytes = readFileBytes(KAVETRA_EXAMPLES "/2020-12-18_kavetra.kss");
    ASSERT_TRUE(bytes.has_value());
    const std::vector<std::string> frames = beaconFramesOfLog(*bytes);
    ASSERT_EQ(frames.size(), 6u);
    for (const std::string& frame : frames) {
        // A byte-for-byte search proves that escapes and FENDs are returned exactly as stored, not
        // re-encoded.
        EXPECT_NE(bytes->find(frame), std::string::npos) << "not as it stands in the log";
    }
}

} // namespace
} // namespace kavetra
