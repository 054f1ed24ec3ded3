/*
 * Checks the SatNOGS CSV reader by comparing what it stores and logs with what decodeBeacon
 * produces when it is fed the expected receive times and payloads directly. A test line is a time
 * text, one separator character, the hex of two header bytes and then the hex of the payload. The
 * main table runs each case three ways: as one whole text, from a memory source cut into
 * three-byte pieces, and from a pipe that yields one byte per read. Other tests cover short
 * payloads, overlong lines, read errors, agreement with parseHex for every character pair, decoded
 * field positions, a full store, paths that cannot be opened, and real export files.
 */
#include "core/readers/SatnogsCsvReader.h"

#include "core/io/TextLines.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "support/SourceTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::bytesOf;
using test::payloadWith;

// Both times are 19 characters long. The reader copies the line's start and appends " UTC", so
// time1 is expected back as "2020-12-17 10:11:12 UTC".
constexpr std::string_view time1 = "2020-12-17 10:11:12";
constexpr std::string_view time2 = "2020-12-17 10:12:40";

// context is built from the three members declared above it, so they must stay declared first.
// expectDecodedAs sets receiveTimeText and then decodes through context, so each decode is
// expected to see the new time.
struct Reading {
    RecordStore store;
    std::string receiveTimeText;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTimeText, diagnostics};
};

// Appends byteToHex's text for each byte in order; it is used to build lines in the form the
// reader parses.
std::string hexOf(std::string_view bytes) {
    std::string hex;
    for (char c : bytes) {
        hex += byteToHex(static_cast<unsigned char>(c));
    }
    return hex;
}

// Only ASCII A to Z are changed, so digits, dashes and separators in the time are left as they
// are; only the hex digits after the time become lower case.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A beacon whose every decoded field differs from 0, ADCS1 flag set.
const std::string beacon = payloadWith(
    {{5, 0x24}, {7, 9},     {8, 0x01},  {11, 0x2C}, {12, 0x5F}, {13, 0xDC}, {14, 0xB6}, {15, 0xE0},
     {19, 185}, {21, 0xF1}, {23, 0xEC}, {27, 17},   {29, 200},  {32, 0xFF}, {33, 0xA1}, {36, 0x80},
     {42, 2},   {44, 7},    {70, 3},    {75, 0xAB}, {76, 0xCD}, {90, 0x5A}});
// The two header bytes in front of the payload that the reader skips.
const std::string frameHeader = bytesOf({0x9C, 0x6C});

// For example, time1, '|' and a payload holding the single byte 0x01 give "2020-12-17
// 10:11:12|9C6C01".
std::string beaconLine(std::string_view time, char separator, std::string_view payload) {
    return std::string(time) + separator + hexOf(frameHeader) + hexOf(payload);
}

// What the reader must hand to the decoder for one line.
struct Decoded {
    // The text the reader is expected to leave in receiveTimeText before it decodes this line.
    std::string receiveTime;
    // The bytes that follow the two header bytes, or an empty string when the line has none.
    std::string payload;
};

// Decodes the expected payloads directly; the reader's store and log must come out the same.
void expectDecodedAs(const Reading& actual, const std::vector<Decoded>& expected,
                     const std::string& name) {
    // A fresh Reading fed straight to decodeBeacon gives the expected store and dump without going
    // through the reader.
    Reading reference;
    for (const Decoded& d : expected) {
        reference.receiveTimeText = d.receiveTime;
        (void)decodeBeacon(d.payload, reference.context);
    }
    // Asserting the counts first keeps the loop below from indexing records that actual does not
    // hold.
    ASSERT_EQ(actual.store.recordCount(), reference.store.recordCount()) << name;
    for (int n = 1; n <= reference.store.recordCount(); ++n) {
        const TelemetryRecord& got = actual.store.recordAt(n);
        const TelemetryRecord& want = reference.store.recordAt(n);
        EXPECT_EQ(got.rxTimeText, want.rxTimeText) << name << ", record " << n;
        EXPECT_EQ(got.subsystemFlags, want.subsystemFlags) << name << ", record " << n;
        EXPECT_EQ(got.rtcText, want.rtcText) << name << ", record " << n;
        EXPECT_EQ(got.channelValues, want.channelValues) << name << ", record " << n;
    }
    // The hex dump shows exactly the bytes the decoder received.
    EXPECT_EQ(actual.diagnostics.text(), reference.diagnostics.text()) << name;
}

TEST(SatnogsCsvReader, EveryLineBecomesTheRecordOfItsPayload) {
    const std::string line1 = beaconLine(time1, '|', beacon);
    const std::string extra = bytesOf({1, 2, 3, 4, 5, 6, 7, 0xFF});
    struct Case {
        const char* name;
        std::string content;
        std::vector<Decoded> expected;
    };
    const std::string utc1 = std::string(time1) + " UTC";
    const std::string utc2 = std::string(time2) + " UTC";
    // The first four characters after the separator are skipped whatever they are. In
    // "XXXX1GG10x&Hzz-5F", XXXX is dropped, and the pairs 1G, G1, 0x, &H, zz, -5 and the lone F
    // read as 1, 0, 0, 0, 0, 0 and 15. With CR LF endings, "AB\nCD" gives 0xAB, then "\nC" gives 0
    // and the lone "D" gives 0x0D. A blank line still gives a record whose time is " UTC" and
    // whose payload is empty.
    const std::vector<Case> cases = {
        {"bar separator", line1 + "\r\n", {{utc1, beacon}}},
        {"comma separator", beaconLine(time1, ',', beacon), {{utc1, beacon}}},
        {"blank separator", beaconLine(time1, ' ', beacon), {{utc1, beacon}}},
        {"lower-case digits", lowerCase(line1), {{utc1, beacon}}},
        {"200 digits give 98 bytes", line1 + hexOf(extra), {{utc1, beacon + extra}}},
        {"a last lone digit is a byte", std::string(time1) + "|9C6C1AA", {{utc1, "\x1A\x0A"}}},
        {"time only", std::string(time1), {{utc1, ""}}},
        {"line shorter than the time", "2020-12", {{"2020-12 UTC", ""}}},
        {"header digits only", std::string(time1) + "|9C6C", {{utc1, ""}}},
        {"separator without frame", std::string(time1) + "|", {{utc1, ""}}},
        {"blank line between two beacons",
         line1 + "\r\n\r\n" + beaconLine(time2, '|', beacon) + "\r\n",
         {{utc1, beacon}, {" UTC", ""}, {utc2, beacon}}},
        {"pairs that are not hexadecimal read as parseHex reads them",
         std::string(time1) + "|XXXX1GG10x&Hzz-5F",
         {{utc1, bytesOf({1, 0, 0, 0, 0, 0, 15})}}},
        {"LF-only file is read line by line",
         line1 + "\n" + beaconLine(time2, '|', beacon) + "\n",
         {{utc1, beacon}, {utc2, beacon}}},
        {"in a file with CR LF a lone LF belongs to the line",
         std::string(time1) + "|9C6CAB\nCD\r\n" + std::string(time2) + "\r\n",
         {{utc1, bytesOf({0xAB, 0x00, 0x0D})}, {utc2, ""}}},
        {"lone CR ends a line",
         std::string(time1) + "|9C6C01\r" + std::string(time2),
         {{utc1, bytesOf({1})}, {utc2, ""}}},
        {"empty file", "", {}},
        {"a blank last line before the final line end", "\r\n\r\n", {{" UTC", ""}, {" UTC", ""}}},
    };
    for (const Case& c : cases) {
        // Whole, in pieces of three bytes, and from a pipe a byte at a time.
        for (const int way : {0, 1, 2}) {
            const std::string name = std::string(c.name) + (way == 0   ? ""
                                                            : way == 1 ? ", in pieces"
                                                                       : ", from a pipe");
            Reading reading;
            // A stale value shows that the reader sets the time for every line and leaves it
            // untouched when the file is empty.
            reading.receiveTimeText = "left from before";
            // Three-byte pieces make hex pairs and CR LF pairs fall across piece boundaries.
            MemorySource pieces(c.content, test::cutsEvery(c.content.size(), 3));
            test::PipeSource pipe(c.content, 1);
            const ImportResult result = way == 0   ? readSatnogsCsvText(c.content, reading.context)
                                        : way == 1 ? readSatnogsCsv(pieces, reading.context)
                                                   : readSatnogsCsv(pipe, reading.context);
            EXPECT_TRUE(result.ok()) << name;
            EXPECT_EQ(result.recordsAdded, static_cast<int>(c.expected.size())) << name;
            // Blank and header-only lines count as frames as well, so frames, records and expected
            // decodes all match.
            EXPECT_EQ(result.framesRead, static_cast<int>(c.expected.size())) << name;
            EXPECT_EQ(result.notStored, 0) << name;
            expectDecodedAs(reading, c.expected, name);
            // The receive time stays at the last line's text after the file.
            EXPECT_EQ(reading.receiveTimeText,
                      c.expected.empty() ? "left from before" : c.expected.back().receiveTime)
                << name;
        }
    }
}

// Of the four lines, the "0102" line and the blank line have short payloads, which gives 2. The
// two full beacons are not counted, and the last beacon is read even without a line end.
TEST(SatnogsCsvReader, CountsRecordsCutShort) {
    Reading reading;
    const std::string content = beaconLine(time1, '|', beacon) + "\r\n" + std::string(time1) +
                                "|9C6C0102\r\n\r\n" + beaconLine(time2, '|', beacon);
    const ImportResult result = readSatnogsCsvText(content, reading.context);
    EXPECT_EQ(result.framesRead, 4);
    EXPECT_EQ(result.recordsAdded, 4);
    EXPECT_EQ(result.shortPayloads, 2);
}

// One endless line costs no more than TextLineReader::maxLineLength: the record takes its
// first bytes, the line is counted as cut, and the next line is read as usual.
TEST(SatnogsCsvReader, OverlongLineIsReadAsItsStart) {
    // The reader keeps at most this many characters of a line and counts the line as cut.
    const size_t max = TextLineReader::maxLineLength;
    std::string longLine = beaconLine(time1, '|', beacon);
    // The padding consists of 'A' digits, so the kept start reads as the beacon followed by bytes
    // of 0xAA.
    longLine.resize(max + 1000, 'A');
    const std::string content = longLine + "\r\n" + beaconLine(time2, '|', beacon) + "\r\n";
    Reading reading;
    const ImportResult result = readSatnogsCsvText(content, reading.context);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.linesCut, 1);
    ASSERT_EQ(reading.store.recordCount(), 2);
    // The extra 0xAA bytes come after the beacon and leave every decoded channel unchanged, so
    // both records must match.
    EXPECT_EQ(reading.store.recordAt(1).channelValues, reading.store.recordAt(2).channelValues);
    // The dump shows the bytes of the line's kept start.
    const std::string& log = reading.diagnostics.text();
    // The time, the separator and the header digits take 24 characters, and the remaining kept
    // digits become the dump. For example, with max 1000 there are 976 digits, which give 488
    // bytes and 976 dump characters before the first CR LF.
    EXPECT_EQ(log.find("\r\n"), (max - 24) / 2 * 2);
}

TEST(SatnogsCsvReader, AReadFailurePartWayKeepsTheLinesBeforeIt) {
    const std::string line = beaconLine(time1, '|', beacon) + "\r\n";
    const std::string content = line + line;
    Reading reading;
    // The pipe yields 50 bytes per read and then reports EIO.
    test::PipeSource pipe(content, 50, EIO);
    const ImportResult result = readSatnogsCsv(pipe, reading.context);
    // The failure is reported with the strerror text for EIO, yet both lines read before it still
    // count as records.
    EXPECT_EQ(result.status, ImportStatus::ReadError);
    EXPECT_EQ(result.reason, "Input/output error");
    EXPECT_EQ(result.message, "Cannot read pipe to its end: Input/output error");
    EXPECT_EQ(result.recordsAdded, 2);
}

// Every pair of characters, and every lone last character, gives the byte parseHex gives.
TEST(SatnogsCsvReader, EveryCharacterPairReadsAsParseHexReadsIt) {
    std::string line = std::string(time1) + "|9C6C";
    std::string expectedDump;
    // Line ends excepted: they would split the line.
    const auto endsLine = [](int c) { return c == '\r' || c == '\n'; };
    // The loops build one line of 254 by 254 pairs, leaving out every pair that contains CR or LF.
    // Each pair's expected dump byte is whatever parseHex returns for it.
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            if (endsLine(first) || endsLine(second)) {
                continue;
            }
            const std::string pair = bytesOf({first, second});
            line += pair;
            expectedDump += byteToHex(static_cast<unsigned char>(parseHex(pair)));
        }
    }
    // Each lone last character is checked on a fresh Reading, so every run holds exactly one
    // record and one dump line.
    for (const char* last : {"7", "c", "G", "x"}) {
        Reading reading;
        EXPECT_EQ(readSatnogsCsvText(line + last, reading.context).recordsAdded, 1);
        EXPECT_EQ(reading.diagnostics.text(),
                  expectedDump + byteToHex(static_cast<unsigned char>(parseHex(last))) + "\r\n")
            << last;
    }
}

TEST(SatnogsCsvReader, BeaconLineDecodesAtTheRightPositions) {
    Reading reading;
    const ImportResult result =
        readSatnogsCsvText(beaconLine(time1, '|', beacon) + "\r\n", reading.context);
    ASSERT_EQ(result.recordsAdded, 1);
    const TelemetryRecord& record = reading.store.recordAt(1);
    EXPECT_EQ(record.rxTimeText, "2020-12-17 10:11:12 UTC");
    // The flag byte in the beacon is 0x24, which is 00100100 in binary.
    EXPECT_EQ(record.subsystemFlags, "00100100");
    EXPECT_EQ(record.channelValues[0], 17);
    EXPECT_EQ(record.channelValues[3], -95);
    EXPECT_EQ(record.channelValues[14], 3);
    // The beacon sets 0xAB and 0xCD, and they come back as one value with 0xAB as the high byte.
    EXPECT_EQ(record.channelValues[15], 0xABCD);
    EXPECT_EQ(record.channelValues[17], -32768);
    // The dump holds only the payload; the two header bytes are not shown.
    EXPECT_EQ(reading.diagnostics.text(), hexOf(beacon) + "\r\n");
}

TEST(SatnogsCsvReader, FullStoreRefusesTheRestButReadsToTheEnd) {
    Reading reading;
    // Filling the store with empty records up to one below capacity leaves room for exactly one
    // more record.
    while (reading.store.recordCount() < RecordStore::storeCapacity - 1) {
        ASSERT_NE(reading.store.appendRecord(), nullptr);
    }
    const std::string content = beaconLine(time1, '|', beacon) + "\r\n" +
                                beaconLine(time2, '|', beacon) + "\r\n" + "2020-12-17 10:13\r\n";
    const ImportResult result = readSatnogsCsvText(content, reading.context);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.storeFull());
    EXPECT_EQ(result.recordsAdded, 1);
    // Both later lines are refused, including the one with a 16-character time.
    EXPECT_EQ(result.notStored, 2);
    EXPECT_EQ(reading.store.recordCount(), RecordStore::storeCapacity);
    EXPECT_EQ(reading.store.recordAt(RecordStore::storeCapacity).rxTimeText,
              "2020-12-17 10:11:12 UTC");
    // The lines were still walked to the end.
    EXPECT_EQ(reading.receiveTimeText, "2020-12-17 10:13 UTC");
}

TEST(SatnogsCsvReader, UnreadableFileAddsNothingAndSaysWhy) {
    const std::filesystem::path folder = std::filesystem::path(KAVETRA_TEST_DATA) / "satnogs";
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {folder / "no-such-export.csv", "No such file or directory"},
        {folder, "Is a directory"},
    };
    // Neither path can be read as a file, and each message ends with the system's reason text.
    for (const auto& [path, reason] : cases) {
        Reading reading;
        const ImportResult result = readSatnogsCsv(path, reading.context);
        EXPECT_EQ(result.status, ImportStatus::CannotOpen);
        EXPECT_EQ(result.message, "Cannot open " + path.string() + ": " + reason);
        EXPECT_EQ(result.recordsAdded, 0);
        EXPECT_EQ(reading.store.recordCount(), 0);
    }
}

// Lines of a real export: every one becomes a record, short frames and duplicates included.
TEST(SatnogsCsvReader, RealExportSlice) {
    Reading reading;
    const ImportResult result = readSatnogsCsv(std::filesystem::path(KAVETRA_TEST_DATA) /
                                                   "satnogs" / "satnogs-export-44420-slice.csv",
                                               reading.context);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.recordsAdded, 30);
    ASSERT_EQ(reading.store.recordCount(), 30);
    // Records are numbered from 1, and the first record takes the first line's time.
    EXPECT_EQ(reading.store.recordAt(1).rxTimeText, "2021-03-07 10:44:54 UTC");
    EXPECT_EQ(reading.store.recordAt(30).rxTimeText, reading.receiveTimeText);

    // Lines 10 and 11 are the same line.
    const TelemetryRecord& first = reading.store.recordAt(10);
    const TelemetryRecord& second = reading.store.recordAt(11);
    EXPECT_EQ(first.rxTimeText, second.rxTimeText);
    EXPECT_EQ(first.subsystemFlags, second.subsystemFlags);
    EXPECT_EQ(first.channelValues, second.channelValues);

    // Line 23 holds a frame of three bytes, a one-byte payload: the receive time alone.
    const TelemetryRecord& tiny = reading.store.recordAt(23);
    EXPECT_EQ(tiny.rxTimeText, "2020-10-02 19:20:44 UTC");
    EXPECT_EQ(tiny.subsystemFlags, "");
    // Comparing with a value-initialized array checks that every channel is zero.
    EXPECT_EQ(tiny.channelValues, decltype(tiny.channelValues){});
    // Line 24 holds a five-byte payload: the flag byte, then decoding stops.
    const TelemetryRecord& flagsOnly = reading.store.recordAt(24);
    EXPECT_EQ(flagsOnly.subsystemFlags, "10110101");
    EXPECT_EQ(flagsOnly.rtcText, "");

    // One hex dump line per record.
    size_t dumpLines = 0;
    // The search resumes two characters past each CR LF found, so every line end is counted once.
    for (size_t at = reading.diagnostics.text().find("\r\n"); at != std::string::npos;
         at = reading.diagnostics.text().find("\r\n", at + 2)) {
        ++dumpLines;
    }
    EXPECT_EQ(dumpLines, 30u);
}

TEST(SatnogsCsvReader, WholeRealExportWhenPresent) {
    const std::filesystem::path path = std::filesystem::path(KAVETRA_TEST_DATA) / ".." / ".." /
                                       ".." / "shared" / "data" / "satnogs-export-44420.csv";
    // The file lives outside the test data, so the test is skipped rather than failed when it is
    // absent.
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "the full export is not beside the source tree";
    }
    Reading reading;
    const ImportResult result = readSatnogsCsv(path, reading.context);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.recordsAdded, 4425);
    // All 4425 records fit in the store, so none are refused.
    EXPECT_EQ(result.notStored, 0);
    EXPECT_EQ(reading.store.recordCount(), 4425);
}

} // namespace
} // namespace kavetra
