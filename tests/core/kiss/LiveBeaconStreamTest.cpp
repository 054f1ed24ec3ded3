#include "core/kiss/LiveBeaconStream.h"
#include "support/KissTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::beaconBody;
using test::bytesOf;
using test::kissFrame;
using test::taggedPayload;

const std::string fend(1, static_cast<char>(FEND));

// What a stream yielded, as (received, payload) pairs, for comparisons with readable failures.
using Beacons = std::vector<std::pair<std::string, std::string>>;

Beacons receiveAll(const std::vector<std::string>& reads) {
    LiveBeaconStream stream;
    Beacons beacons;
    for (const std::string& read : reads) {
        for (LiveBeacon& beacon : stream.receive(read)) {
            beacons.emplace_back(std::move(beacon.received), std::string(beacon.payload()));
        }
    }
    return beacons;
}

std::string describe(const Beacons& beacons) {
    std::string text = std::to_string(beacons.size()) + " beacons:";
    for (const auto& [received, payload] : beacons) {
        text += " [" + std::to_string(received.size()) + " bytes, tag " +
                std::to_string(payload.size() > 6 ? static_cast<unsigned char>(payload[6]) : -1) +
                "]";
    }
    return text;
}

struct ReadsCase {
    const char* name;
    std::vector<std::string> reads;
    Beacons beacons;
};

std::vector<ReadsCase> readsCases() {
    const std::string p1 = taggedPayload(1);
    const std::string p2 = taggedPayload(2);
    const std::string special = taggedPayload(3, true);
    const std::string frame1 = kissFrame(beaconBody(0x00, p1));
    const std::string frame2 = kissFrame(beaconBody(0x10, p2));
    const std::string frame3 = kissFrame(beaconBody(0x00, special));
    const std::string bare1 = beaconBody(0x00, p1);
    // FEND, command, 92 body bytes, FEND; one more byte for each escaped data byte.
    const std::string withFend = kissFrame(beaconBody(0x00, test::payloadWith({{5, FEND}})));
    const std::string frame92 = kissFrame(beaconBody(0x00, p1).substr(0, 92));
    const std::string frame94 = kissFrame(beaconBody(0x00, p1) + "x");
    return {
        {"one beacon", {frame1}, {{frame1, p1}}},
        {"KISS port 1 like port 0", {frame2}, {{frame2, p2}}},
        {"a body with 0xC0 arrives as 96 bytes",
         {withFend},
         {{withFend, test::payloadWith({{5, FEND}})}}},
        {"0xC0 and 0xDB 0xDC arrive escaped, kept as received", {frame3}, {{frame3, special}}},
        {"two frames in one read", {frame1 + frame2}, {{frame1, p1}, {frame2, p2}}},
        {"frames sharing a FEND", {frame1 + frame2.substr(1)}, {{frame1, p1}, {frame2, p2}}},
        {"one frame over two reads", {frame1.substr(0, 40), frame1.substr(40)}, {{frame1, p1}}},
        {"wrong lengths and junk dropped",
         {"junk" + kissFrame(bytesOf({0, 1, 2})) + frame92 + kissFrame(std::string(20, 'a')),
          frame94 + fend + fend, frame1},
         {{frame1, p1}}},
        {"a read without FENDs that is one beacon", {bare1}, {{bare1, p1}}},
        // Only data frames are beacons, on any port; a TNC's other commands never are.
        {"data frames of ports 2 and 15",
         {kissFrame(beaconBody(0x20, p1)), kissFrame(beaconBody(0xF0, p2))},
         {{kissFrame(beaconBody(0x20, p1)), p1}, {kissFrame(beaconBody(0xF0, p2)), p2}}},
        {"frames of other commands",
         {kissFrame(beaconBody(0x01, p1)), kissFrame(beaconBody(0x06, p1)),
          kissFrame(beaconBody(0x0A, p1)) + kissFrame(beaconBody(0xFF, p1)), frame2},
         {{frame2, p2}}},
        {"a bare read of another command", {beaconBody(0x01, p1), bare1}, {{bare1, p1}}},
        {"a bare beacon escaped",
         {escapeKiss(beaconBody(0x00, special))},
         {{escapeKiss(beaconBody(0x00, special)), special}}},
        // After a FEND a read without FENDs is the next frame, which the following FEND
        // closes: taken once, as a frame.
        {"a bare beacon after a frame is taken once, as a frame",
         {frame1, beaconBody(0x10, p2), fend, frame1},
         {{frame1, p1}, {fend + beaconBody(0x10, p2) + fend, p2}, {frame1, p1}}},
        {"a bare read of another length is dropped",
         {beaconBody(0x00, p1).substr(0, 92), beaconBody(0x00, p1) + "x"},
         {}},
        // While a frame is half received, a read without FENDs belongs to it: here the frame
        // grows past a beacon and is dropped, and the read is not taken on its own.
        {"a bare-looking read continuing a frame",
         {fend + bytesOf({0, 1, 2, 3}), bare1 + fend, frame2},
         {{frame2, p2}}},
        {"bare reads on a fresh connection",
         {bare1, beaconBody(0x10, p2)},
         {{bare1, p1}, {beaconBody(0x10, p2), p2}}},
        // Once a FEND came, the server frames its beacons: bare-looking reads are pieces.
        {"bare reads after a FEND", {frame1, bare1, bare1}, {{frame1, p1}}},
        {"bare reads after a lone FEND", {fend, bare1 + bare1}, {}},
        // The rest of a frame given up at the deframer's limit is skipped up to the next FEND,
        // however it is cut; reads of it that look like beacons are none.
        {"a dropped over-long frame followed by beacon-like reads",
         {fend + std::string(KissStreamDeframer::maxFrameSize + 10, 'x'), bare1, bare1,
          beaconBody(0x10, p2), fend + frame2},
         {{frame2, p2}}},
        // A frame cut right after its opening FEND is one frame, not a bare beacon and a stray.
        {"a frame cut after its opening FEND", {fend, frame1.substr(1)}, {{frame1, p1}}},
        // A bare beacon cut inside an escape waits for the other half.
        {"a bare beacon cut between FESC and TFEND",
         {escapeKiss(beaconBody(0x00, special)).substr(0, 13),
          escapeKiss(beaconBody(0x00, special)).substr(13)},
         {{escapeKiss(beaconBody(0x00, special)), special}}},
    };
}

TEST(LiveBeaconStream, FramesOfTheStreamBecomeBeacons) {
    for (const ReadsCase& c : readsCases()) {
        SCOPED_TRACE(c.name);
        const Beacons beacons = receiveAll(c.reads);
        EXPECT_TRUE(beacons == c.beacons)
            << describe(beacons) << "; expected " << describe(c.beacons);
    }
}

TEST(LiveBeaconStream, FramesOfOtherCommandsAreCountedAsNotBeacons) {
    const std::string p1 = taggedPayload(1);
    LiveBeaconStream stream;
    for (const unsigned char command : {0x01, 0x06, 0x0A, 0xFF, 0x00, 0x10}) {
        (void)stream.receive(kissFrame(beaconBody(command, p1)));
    }
    // Other lengths are no frames of ours at all, whatever their command.
    (void)stream.receive(kissFrame(beaconBody(0x01, p1).substr(0, 50)));
    EXPECT_EQ(stream.notBeaconCount(), 4u);
    stream.reset();
    EXPECT_EQ(stream.notBeaconCount(), 4u);
}

TEST(LiveBeaconStream, HowTheStreamIsCutChangesNothing) {
    std::string stream;
    Beacons expected;
    for (int i = 0; i < 40; ++i) {
        const std::string payload = taggedPayload(static_cast<unsigned char>(i), i % 3 == 0);
        const std::string frame = kissFrame(beaconBody(i % 2 ? 0x10 : 0x00, payload));
        stream += frame;
        expected.emplace_back(frame, payload);
        if (i % 7 == 0) {
            stream += kissFrame(std::string(20, 'n')); // not a beacon
        }
    }
    EXPECT_TRUE(receiveAll({stream}) == expected) << "in one read";

    std::mt19937 random(20201218);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> reads;
        for (size_t pos = 0; pos < stream.size();) {
            const size_t size = std::uniform_int_distribution<size_t>(1, 300)(random);
            reads.push_back(stream.substr(pos, size));
            pos += size;
        }
        const Beacons beacons = receiveAll(reads);
        ASSERT_TRUE(beacons == expected) << "round " << round << ": " << describe(beacons);
    }
}

// A beacon whose body holds 0xC0 or 0xDB at any place, cut into two reads at every position:
// the same received bytes and payload as in one read. The last places put the escape at the
// very end, where a cut between FESC and TFEND once altered the beacon.
TEST(LiveBeaconStream, EscapesCutAtEveryPlaceGiveTheBytesOfOneRead) {
    for (const unsigned char special : {FEND, FESC}) {
        for (size_t place = 1; place < LiveBeaconStream::beaconBodySize; ++place) {
            std::string body = beaconBody(0x00, taggedPayload(5));
            body[place] = static_cast<char>(special);
            const std::string payload = body.substr(3);
            const std::string frame = kissFrame(body);
            // A frame before it, so that the connection has framed its beacons.
            const std::string before = kissFrame(beaconBody(0x00, taggedPayload(4)));
            const Beacons whole = {{before, taggedPayload(4)}, {frame, payload}};
            ASSERT_TRUE(receiveAll({before + frame}) == whole);
            for (size_t cut = 1; cut < frame.size(); ++cut) {
                const Beacons beacons =
                    receiveAll({before + frame.substr(0, cut), frame.substr(cut)});
                ASSERT_TRUE(beacons == whole) << "byte " << int(special) << " at " << place
                                              << ", cut at " << cut << ": " << describe(beacons);
                // Cut right after the opening FEND as well: the middle read has no FEND.
                if (cut > 1) {
                    const Beacons three = receiveAll(
                        {before + frame.substr(0, 1), frame.substr(1, cut - 1), frame.substr(cut)});
                    ASSERT_TRUE(three == whole)
                        << "byte " << int(special) << " at " << place << ", cuts at 1 and " << cut
                        << ": " << describe(three);
                }
            }
            // The same beacon sent bare on a fresh connection, cut inside its escape.
            const std::string bare = escapeKiss(body);
            const size_t escape = bare.find(static_cast<char>(FESC));
            ASSERT_NE(escape, std::string::npos);
            const Beacons cutBare =
                receiveAll({bare.substr(0, escape + 1), bare.substr(escape + 1)});
            ASSERT_TRUE(cutBare == (Beacons{{bare, payload}}))
                << "bare, byte " << int(special) << " at " << place << ": " << describe(cutBare);
        }
    }
}

TEST(LiveBeaconStream, ResetForgetsAHalfReceivedFrame) {
    const std::string frame = kissFrame(beaconBody(0x00, taggedPayload(1)));
    LiveBeaconStream stream;
    EXPECT_TRUE(stream.receive(frame.substr(0, 50)).empty());
    stream.reset();
    // The rest lies outside any frame now; its closing FEND opens the next one.
    EXPECT_TRUE(stream.receive(frame.substr(50)).empty());
    EXPECT_EQ(stream.receive(frame.substr(1)).size(), 1u);
}

TEST(LiveBeaconStream, PayloadOfAReceivedFrame) {
    const std::string payload = taggedPayload(9, true);
    const std::string body = beaconBody(0x00, payload);
    const struct {
        const char* name;
        std::string received;
        std::string payload;
    } cases[] = {
        {"framed", kissFrame(body), payload},
        {"bare", escapeKiss(body), payload},
        // FENDs are removed wherever they stand.
        {"a FEND inside", escapeKiss(body).substr(0, 30) + fend + escapeKiss(body).substr(30),
         payload},
        {"92 bytes", kissFrame(body.substr(1)), ""},
        {"94 bytes", kissFrame(body + "x"), ""},
        {"empty", fend + fend, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(livePayloadOf(c.received), c.payload) << c.name;
    }
}

} // namespace
} // namespace kavetra
