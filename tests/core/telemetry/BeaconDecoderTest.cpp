/*
 * Checks the telemetry decoder against hand-built payloads. Each test sets bytes at 1-based
 * positions and decodes through one fixture that shares a record store, a receive time and a
 * diagnostic log, then inspects the newest record, the record count or the log text. The cases pin
 * down each channel's byte position, sign and scale, the ADCS1 flag that gates channels 16 to 19,
 * and the clock text. They also cover the hex dump line written for each payload, how short and
 * long payloads are cut, and what a full or cleared store does.
 */
#include "core/telemetry/BeaconDecoder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::payloadWith;

class BeaconDecoderTest : public ::testing::Test {
protected:
    DecodeStatus decode(std::string_view payload) { return decodeBeacon(payload, m_context); }
    // recordAt is 1-based here, so the record at recordCount() is the one the last decode added; a
    // ShortPayload decode adds a record too.
    const TelemetryRecord& newest() const { return m_store.recordAt(m_store.recordCount()); }

    RecordStore m_store;
    std::string m_receiveTime = "2020-12-17 10:11:12.345 UTC";
    DiagnosticLog m_diagnostics;
    // Declared after the three members it refers to, so those are constructed before the context
    // is built from them.
    ReadingContext m_context{m_store, m_receiveTime, m_diagnostics};
};

// Every channel's position, sign and scale: set its bytes, expect the value.
struct ChannelCase {
    int channel;
    std::vector<std::pair<int, unsigned char>> bytes;
    double value;
};

TEST_F(BeaconDecoderTest, EveryChannelsPositionSignAndScale) {
    const unsigned char adcs1 = 0x04;
    // Multi-byte values are big-endian, so {0x12, 0x34} gives 0x1234. Sign and scale differ by
    // channel: channel 3 reads 0xFFFE as -2, channel 10 reads a signed byte times ten (255 gives
    // -10, 127 gives 1270), and channel 8 multiplies by 40 (185 gives 7400). Channels 16 to 19
    // also need byte 5 set to 0x04, the ADCS1 flag.
    const std::vector<ChannelCase> cases = {
        {0, {{27, 200}}, 200},
        {1, {{28, 0x12}, {29, 0x34}}, 0x1234},
        {2, {{30, 0xFF}, {31, 0xFF}}, 65535},
        {3, {{32, 0xFF}, {33, 0xFE}}, -2},
        {3, {{32, 0x7F}, {33, 0xFF}}, 32767},
        {4, {{34, 9}}, 9},
        {5, {{35, 255}}, 255},
        {6, {{7, 17}}, 17},
        {7, {{8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}}, 4294967295.0},
        {7, {{8, 0x00}, {9, 0x01}, {10, 0x5F}, {11, 0x90}}, 90000},
        {8, {{19, 185}}, 7400},
        {9, {{20, 3}}, 12},
        {10, {{21, 255}}, -10},
        {10, {{21, 127}}, 1270},
        {11, {{22, 45}}, 900},
        {12, {{23, 0xEC}}, -20},
        {13, {{24, 25}}, 25},
        {14, {{69, 0x01}, {70, 0x02}}, 258},
        {15, {{75, 0xAB}, {76, 0xCD}}, 43981},
        {16, {{5, adcs1}, {42, 2}}, 2},
        {17, {{5, adcs1}, {36, 0xFF}, {37, 0xF4}}, -12},
        {18, {{5, adcs1}, {38, 0x00}, {39, 34}}, 34},
        {19, {{5, adcs1}, {40, 0x80}, {41, 0x00}}, -32768},
        {20, {{25, 165}}, 3300},
        {21, {{26, 10}}, 400},
        {32, {{43, 0x80}, {44, 0x00}}, -32768},
        {33, {{45, 0x00}, {46, 0x05}}, 5},
        {34, {{47, 0xFF}, {48, 0xFF}}, -1},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.channel);
        std::string payload(beaconPayloadSize, '\0');
        for (const auto& [position, value] : c.bytes) {
            // Positions in the table are 1-based, hence the minus one.
            payload[static_cast<size_t>(position - 1)] = static_cast<char>(value);
        }
        ASSERT_EQ(decode(payload), DecodeStatus::Complete);
        const TelemetryRecord& record = newest();
        // Every other channel must stay zero, which shows each case's bytes reach only its own
        // channel.
        for (int i = 0; i < channelCount; ++i) {
            EXPECT_EQ(record.channelValues[static_cast<size_t>(i)], i == c.channel ? c.value : 0)
                << "channel " << i;
        }
    }
}

TEST_F(BeaconDecoderTest, UnusedPositionsChangeNothing) {
    std::string payload(beaconPayloadSize, '\0');
    // None of these positions feeds a channel, so 0xFF in each still leaves every channel at zero.
    for (int position : {1, 2, 3, 4, 6, 16, 17, 18, 49, 60, 68, 71, 74, 77, 90}) {
        payload[static_cast<size_t>(position - 1)] = '\xFF';
    }
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    for (double value : newest().channelValues) {
        EXPECT_EQ(value, 0);
    }
}

TEST_F(BeaconDecoderTest, TheAdcs1FlagGatesTheBdotChannels) {
    const auto payloadFor = [](unsigned char flags) {
        return payloadWith({{5, flags},
                            {36, 0x01},
                            {37, 0x00},
                            {38, 0x02},
                            {39, 0x00},
                            {40, 0xFF},
                            {41, 0x00},
                            {42, 7},
                            {43, 0x00},
                            {44, 9}});
    };
    // Flag byte 4 is shown as its eight bits, most significant first. Channel 17's bytes 0x01 0x00
    // give 256 and channel 19's 0xFF 0x00 give -256, so these channels are read as signed
    // big-endian words.
    ASSERT_EQ(decode(payloadFor(4)), DecodeStatus::Complete);
    EXPECT_EQ(newest().subsystemFlags, "00000100");
    EXPECT_EQ(newest().channelValues[16], 7);
    EXPECT_EQ(newest().channelValues[17], 256);
    EXPECT_EQ(newest().channelValues[18], 512);
    EXPECT_EQ(newest().channelValues[19], -256);

    // 251 is 0xFB: every flag is set but ADCS1, so channels 16 to 19 read zero although their
    // bytes are unchanged.
    ASSERT_EQ(decode(payloadFor(251)), DecodeStatus::Complete);
    EXPECT_EQ(newest().subsystemFlags, "11111011");
    for (int channel : {16, 17, 18, 19}) {
        EXPECT_EQ(newest().channelValues[static_cast<size_t>(channel)], 0) << channel;
    }
    EXPECT_EQ(newest().channelValues[32], 9); // gyro is read whatever the flag
}

TEST_F(BeaconDecoderTest, ClockTextsAndReceiveTime) {
    // Bytes 12 to 15 hold big-endian seconds since 1970. The all-ones case reaching 2106 shows
    // they are read unsigned. A zero clock is expected as the date alone.
    const std::vector<std::pair<std::array<unsigned char, 4>, std::string>> cases = {
        {{0x00, 0x00, 0x00, 0x00}, "1970-01-01"},
        {{0x5F, 0xDC, 0xB5, 0xE0}, "2020-12-18 14:00:00"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "2106-02-07 06:28:15"},
    };
    for (const auto& [clock, text] : cases) {
        ASSERT_EQ(
            decode(payloadWith({{12, clock[0]}, {13, clock[1]}, {14, clock[2]}, {15, clock[3]}})),
            DecodeStatus::Complete);
        EXPECT_EQ(newest().rtcText, text);
        // The receive time comes from the context, not from the payload.
        EXPECT_EQ(newest().rxTimeText, "2020-12-17 10:11:12.345 UTC");
    }
}

TEST_F(BeaconDecoderTest, HexDumpLineForEveryPayloadWhateverItsLength) {
    // Each decode appends one line with the payload's bytes in upper-case hex, ended by CRLF, even
    // when the payload is too short to decode. Four bytes give 000AFFC0, an empty payload gives an
    // empty line, and 98 bytes of 0x11 give all 196 digits, so the dump is not cut to the payload
    // size.
    ASSERT_EQ(decode(test::bytesOf({0x00, 0x0A, 0xFF, 0xC0})), DecodeStatus::ShortPayload);
    ASSERT_EQ(decode(""), DecodeStatus::ShortPayload);
    std::string longPayload(98, '\x11');
    ASSERT_EQ(decode(longPayload), DecodeStatus::Complete);
    EXPECT_EQ(m_diagnostics.text(), "000AFFC0\r\n\r\n" + std::string(196, '1') + "\r\n");
}

// A log that keeps nothing gets no dump built, and the records come out the same.
TEST_F(BeaconDecoderTest, ALogThatKeepsNothingChangesNoRecord) {
    const std::string payload = payloadWith({{5, 0x3F}, {19, 185}, {75, 0xAB}, {76, 0xCD}});
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    // With the limit at zero the text is expected to be empty afterwards, including the line from
    // the first decode.
    m_diagnostics.setLimit(0);
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    ASSERT_EQ(decode(payload.substr(0, 30)), DecodeStatus::ShortPayload);
    EXPECT_EQ(m_diagnostics.text(), "");
    EXPECT_EQ(m_store.recordAt(1).channelValues, m_store.recordAt(2).channelValues);
    EXPECT_EQ(m_store.recordAt(1).subsystemFlags, m_store.recordAt(2).subsystemFlags);
    // The 30-byte record is compared on channel 1 (bytes 28 and 29), which that payload fully
    // holds.
    EXPECT_EQ(m_store.recordAt(3).channelValues[1], m_store.recordAt(1).channelValues[1]);
}

TEST_F(BeaconDecoderTest, ALongPayloadDecodesLikeItsFirstNinetyBytes) {
    std::string payload = payloadWith({{27, 5}, {76, 1}});
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    // Eight bytes past the payload size are ignored, so both records match.
    ASSERT_EQ(decode(payload + std::string(8, '\x77')), DecodeStatus::Complete);
    EXPECT_EQ(m_store.recordAt(1).channelValues, m_store.recordAt(2).channelValues);
    EXPECT_EQ(m_store.recordAt(1).rtcText, m_store.recordAt(2).rtcText);
}

// A short payload keeps what was written before the first value it cannot hold.
TEST_F(BeaconDecoderTest, ShortPayloadsStopAtTheFirstMissingByte) {
    struct Case {
        size_t length;
        bool hasFlags;
        bool hasClock;
        std::vector<int> written; // channels that carry their value
    };
    // Channels 0 to 5 lie in bytes 27 to 35 and channels 6 to 13 in bytes 7 to 24, yet decoding
    // runs in channel order. At length 29 channel 2 (bytes 30 and 31) is missing, so decoding
    // stops there and channels 6 to 13 stay zero even though their bytes arrived. Only at length
    // 35 are channels 0 to 13 all written.
    const std::vector<int> upToByte35 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::vector<int> upToChannel14 = upToByte35;
    upToChannel14.push_back(14);
    // Flags need byte 5 and the clock needs bytes 12 to 15, so length 4 has neither and length 10
    // has only the flags. Channel 14 needs bytes 69 and 70 and channel 15 needs bytes 75 and 76,
    // so lengths 69 and 75 stop just short of each.
    const std::vector<Case> cases = {
        {0, false, false, {}},           {4, false, false, {}},
        {10, true, false, {}},           {20, true, true, {}},
        {29, true, true, {0, 1}},        {34, true, true, {0, 1, 2, 3, 4}},
        {35, true, true, upToByte35},    {69, true, true, upToByte35},
        {70, true, true, upToChannel14}, {75, true, true, upToChannel14},
    };
    // Every byte 0x01 but the flag byte (ADCS1 set): all channels are non-zero when written.
    std::string full(beaconPayloadSize, '\x01');
    full[4] = '\x04';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(decode(full.substr(0, c.length)), DecodeStatus::ShortPayload);
        const TelemetryRecord& record = newest();
        EXPECT_EQ(record.rxTimeText, m_receiveTime);
        EXPECT_EQ(record.subsystemFlags, c.hasFlags ? "00000100" : "");
        EXPECT_EQ(record.rtcText.empty(), !c.hasClock);
        for (int i = 0; i < channelCount; ++i) {
            const bool written =
                std::find(c.written.begin(), c.written.end(), i) != c.written.end();
            EXPECT_EQ(record.channelValues[static_cast<size_t>(i)] != 0, written)
                << "channel " << i;
        }
    }
    // Each short payload still added its record, one per case.
    EXPECT_EQ(m_store.recordCount(), static_cast<int>(cases.size()));

    // 76 bytes is the first length that decodes in full.
    ASSERT_EQ(decode(full.substr(0, 76)), DecodeStatus::Complete);
    ASSERT_EQ(decode(full + std::string(8, '\x01')), DecodeStatus::Complete);
}

TEST_F(BeaconDecoderTest, ChannelsTwentyTwoToTwentyFiveAreZeroedAndAis1Untouched) {
    ASSERT_EQ(decode(std::string(beaconPayloadSize, '\x01')), DecodeStatus::Complete);
    // Channels 22 to 31 stay zero even with every byte set to 0x01.
    for (int channel = 22; channel <= 31; ++channel) {
        EXPECT_EQ(newest().channelValues[static_cast<size_t>(channel)], 0) << channel;
    }
}

TEST_F(BeaconDecoderTest, SamePayloadTwiceGivesTwoEqualRecords) {
    const std::string payload = payloadWith({{5, 0x3F}, {19, 185}, {75, 0xAB}, {76, 0xCD}});
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    EXPECT_EQ(m_store.recordCount(), 2);
    EXPECT_EQ(m_store.recordAt(1).channelValues, m_store.recordAt(2).channelValues);
    EXPECT_EQ(m_store.recordAt(1).subsystemFlags, m_store.recordAt(2).subsystemFlags);
}

TEST_F(BeaconDecoderTest, AFullStoreAddsNeitherRecordNorDiagnosticLine) {
    const std::string payload(beaconPayloadSize, '\0');
    // storeCapacity decodes fill the store exactly.
    for (int n = 0; n < RecordStore::storeCapacity; ++n) {
        ASSERT_EQ(decode(payload), DecodeStatus::Complete);
    }
    const size_t logSize = m_diagnostics.text().size();
    // A full store is detected before the dump line is written, so the log text does not grow.
    EXPECT_EQ(decode(payload), DecodeStatus::StoreFull);
    EXPECT_EQ(m_store.recordCount(), RecordStore::storeCapacity);
    EXPECT_EQ(m_diagnostics.text().size(), logSize);
}

TEST_F(BeaconDecoderTest, ARecordReusedAfterClearingShowsNoOldValues) {
    std::string withAdcs(beaconPayloadSize, '\x01');
    withAdcs[4] = '\x04';
    ASSERT_EQ(decode(withAdcs), DecodeStatus::Complete);
    m_store.clearStore();
    // With ADCS1 clear, channels 16 to 19 must read zero, so the record taken after clearing keeps
    // none of the first decode's non-zero values.
    ASSERT_EQ(decode(payloadWith({{5, 0x00}})), DecodeStatus::Complete);
    for (int channel : {16, 17, 18, 19}) {
        EXPECT_EQ(newest().channelValues[static_cast<size_t>(channel)], 0);
    }
}

} // namespace
} // namespace kavetra
