/*
 * Checks that beaconFramesOfLog returns the beacon frames of a KISS log byte for byte as they
 * stand in it, FENDs and escapes included, and leaves every other frame out. It also checks that
 * KissLogFrameReader reports the same frame sizes and logged bytes to its sink whether it is fed
 * the log whole or in pieces.
 */
#include "core/io/FileBytes.h"
#include "core/readers/KissLogReader.h"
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

// Of these frames only a and b are beacons; the text and binary stamps, the stray junk, the
// two-byte frame and the beacon with one byte added are all dropped. An empty log gives no frames.
TEST(KissLogBeacons, OnlyBeaconFramesExactlyAsTheyStand) {
    const std::string a = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string b = kissFrame(beaconBody(0x10, taggedPayload(2, true)));
    const std::string stamp = kissFrame(test::textStampBody("2020-12-18 13:45:10.007 UTC"));
    const std::string log = stamp + a + "junk" + kissFrame(bytesOf({0, 1})) + stamp + b +
                            kissFrame(test::binaryStampBody(1608300000123)) +
                            kissFrame(beaconBody(0x00, taggedPayload(3)) + "x");
    EXPECT_EQ(beaconFramesOfLog(log), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(beaconFramesOfLog("").empty());
}

// Frames that share a FEND, a beacon escaped throughout (twice its length as logged), and a
// beacon the end of the log cut off before its closing FEND, which the live road never took.
TEST(KissLogBeacons, SharedFendsEscapesAndACutEnd) {
    // Ninety FEND bytes in the payload are each logged as a two-byte escape, so this frame is
    // recognised as a beacon by its length after unescaping.
    const std::string a = kissFrame(beaconBody(0x00, std::string(90, static_cast<char>(FEND))));
    const std::string b = kissFrame(beaconBody(0x00, taggedPayload(2, true)));
    const std::string cut = kissFrame(beaconBody(0x00, taggedPayload(3)));
    // b loses its opening FEND, so a's closing FEND has to open b as well, yet b is expected back
    // whole with that FEND. cut loses its closing FEND and must not be returned.
    const std::string log = a + b.substr(1) + cut.substr(0, cut.size() - 1);
    EXPECT_EQ(beaconFramesOfLog(log), (std::vector<std::string>{a, b}));
}

// The frames as logged come out the same however the log is cut into pieces.
TEST(KissLogBeacons, TheSameFramesHoweverTheLogIsCut) {
    // Records each frame as its size and its logged bytes, so that two runs compare as plain
    // strings.
    struct Logged final : KissLogFrameSink {
        void frame(const KissLogFrame& frame) override {
            frames.push_back(std::to_string(frame.size) + ":" + std::string(frame.logged));
        }
        std::vector<std::string> frames;
    };
    const std::string log = kissFrame(test::textStampBody("2020-12-18 13:45:10.007 UTC")) +
                            kissFrame(beaconBody(0x00, std::string(90, static_cast<char>(FESC)))) +
                            kissFrame(beaconBody(0x00, taggedPayload(2, true))) +
                            kissFrame(std::string(300, 'x'));
    Logged whole;
    KissLogFrameReader wholeReader(whole, true);
    wholeReader.feed(log);
    wholeReader.finish();
    ASSERT_EQ(whole.frames.size(), 4u);
    EXPECT_EQ(whole.frames[0], "28:") << "only a beacon's length keeps its bytes";
    // Pieces of 1, 2, 7 and 93 bytes, the last being a beacon's length, must each give exactly the
    // frames of the whole feed.
    for (size_t piece : {1u, 2u, 7u, 93u}) {
        Logged cut;
        KissLogFrameReader reader(cut, true);
        for (size_t at = 0; at < log.size(); at += piece) {
            // The view's substr clamps the last piece to the bytes that remain.
            reader.feed(std::string_view(log).substr(at, piece));
        }
        reader.finish();
        EXPECT_EQ(cut.frames, whole.frames) << "pieces of " << piece;
    }
}

// Every frame taken from the example log must be found verbatim in the file's bytes.
TEST(KissLogBeacons, TheExampleLogHoldsSixBeacons) {
    const auto bytes = readFileBytes(KAVETRA_EXAMPLES "/2020-12-18_kavetra.kss");
    ASSERT_TRUE(bytes.has_value());
    const std::vector<std::string> frames = beaconFramesOfLog(*bytes);
    ASSERT_EQ(frames.size(), 6u);
    for (const std::string& frame : frames) {
        EXPECT_NE(bytes->find(frame), std::string::npos) << "not as it stands in the log";
    }
}

} // namespace
} // namespace kavetra
