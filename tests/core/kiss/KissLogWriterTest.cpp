/*
 * Checks the KISS log writer: the timestamp frame, the daily file name taken from the UTC date,
 * the failure messages, appending to per-day files, and failure reports. The append test writes
 * chunks on both sides of midnight and compares each file byte for byte with timestamp frame plus
 * chunk. It then reads both files back with the log reader to check that every record carries the
 * receive time of the timestamp frame before it. Each test that touches files works in its own
 * TempFolder.
 */
#include "core/kiss/KissLogWriter.h"
#include "core/io/FileBytes.h"
#include "core/readers/KissLogReader.h"
#include "core/telemetry/DailyLogNames.h"
#include "support/KissTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using test::beaconBody;
using test::bytesOf;
using test::hexDump;
using test::kissFrame;
using test::taggedPayload;

using test::TempFolder;

// The last millisecond of one UTC day and 5 ms into the next, so that appends on either side of
// midnight must land in different files.
const system_clock::time_point lastMsOfDay = sys_days{2020y / 12 / 18} + 23h + 59min + 59s + 999ms;
const system_clock::time_point justAfterMidnight = sys_days{2020y / 12 / 19} + 5ms;

TEST(KissLogWriter, TimestampFrameHoldsReceiveTimeBetweenFends) {
    const std::string frame = timestampFrame("2020-12-18 13:45:10.007 UTC");
    EXPECT_EQ(frame,
              bytesOf({FEND, timestampCommand}) + "2020-12-18 13:45:10.007 UTC" + bytesOf({FEND}));
    // 30 bytes are the opening FEND, the command byte, 27 bytes of time text and the closing FEND.
    EXPECT_EQ(frame.size(), 30u);
    // An empty time still gives a complete three-byte frame.
    EXPECT_EQ(timestampFrame(""), bytesOf({FEND, timestampCommand, FEND}));
}

TEST(KissLogWriter, DailyNameFollowsUtcDateOfLogging) {
    const struct {
        system_clock::time_point now;
        const char* name;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01_kavetra.kss"},
        {lastMsOfDay, "2020-12-18_kavetra.kss"},
        {justAfterMidnight, "2020-12-19_kavetra.kss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dailyKissLogName(c.now), c.name);
    }
}

TEST(KissLogWriter, FailureMessages) {
    const struct {
        KissLogFailure failure;
        std::string_view message;
    } cases[] = {
        {KissLogFailure::None, ""},
        {KissLogFailure::FileNotFound, "File Not Found"},
        {KissLogFailure::FileAlreadyOpen, "File Already Open"},
        {KissLogFailure::DiskNotReady, "Disk Not Ready"},
        {KissLogFailure::Other, ""},
    };
    for (const auto& c : cases) {
        KissLogResult result;
        result.failure = c.failure;
        EXPECT_EQ(result.failureMessage(), c.message) << static_cast<int>(c.failure);
    }
}

TEST(KissLogWriter, AppendedLogsReadBackWithTheirReceiveTimes) {
    TempFolder folder;
    const fs::path day1 = folder.path() / "2020-12-18_kavetra.kss";
    const fs::path day2 = folder.path() / "2020-12-19_kavetra.kss";
    // A log that already holds a frame from earlier that day is only ever appended to.
    const std::string earlier = kissFrame(bytesOf({0, 1, 2}));
    // writeFileBytes returns 0 on success; this earlier frame must still head the file after the
    // appends.
    ASSERT_EQ(writeFileBytes(day1, earlier), 0);

    struct Chunk {
        std::string bytes;
        std::string receiveTime;
        system_clock::time_point now;
    };
    const std::string special = taggedPayload(2, true);
    // Only a closing FEND, so the chunk relies on the timestamp frame's closing FEND to open it.
    std::string withoutOpeningFend = beaconBody(0x00, taggedPayload(4)) + bytesOf({FEND});
    const std::vector<Chunk> chunks = {
        {kissFrame(beaconBody(0x00, taggedPayload(1))), "2020-12-18 23:59:59.990 UTC",
         lastMsOfDay - 9ms},
        {kissFrame(beaconBody(0x10, special)), "2020-12-18 23:59:59.999 UTC", lastMsOfDay},
        {kissFrame(beaconBody(0x00, taggedPayload(3))), "2020-12-19 00:00:00.005 UTC",
         justAfterMidnight},
        {withoutOpeningFend, "2020-12-19 00:00:01.000 UTC", justAfterMidnight + 995ms},
    };
    // A plain beacon frame is 95 bytes; the special payload makes the frame 2 bytes longer through
    // escaping.
    ASSERT_EQ(chunks[0].bytes.size(), 95u);
    ASSERT_EQ(chunks[1].bytes.size(), 97u);

    std::string expectedDay1 = earlier;
    std::string expectedDay2;
    for (const Chunk& chunk : chunks) {
        const KissLogResult result =
            appendToKissLog(folder.path(), chunk.bytes, chunk.receiveTime, chunk.now);
        // Chunks 0 and 1 fall before midnight and go to the first day's file; chunks 2 and 3 go to
        // the next.
        const fs::path expectedPath = chunk.now < justAfterMidnight ? day1 : day2;
        EXPECT_EQ(result.failure, KissLogFailure::None);
        EXPECT_EQ(result.path, expectedPath.string());
        EXPECT_EQ(result.statusText, std::to_string(chunk.bytes.size()) +
                                         " bytes has been added to " + expectedPath.string());
        (expectedPath == day1 ? expectedDay1 : expectedDay2) +=
            timestampFrame(chunk.receiveTime) + chunk.bytes;
    }
    // 125 is a 30-byte timestamp frame plus the 95-byte chunk, followed by 30 + 97 for the second
    // chunk.
    EXPECT_EQ(fs::file_size(day1), earlier.size() + 125 + 30 + 97);
    EXPECT_EQ(readFileBytes(day1), expectedDay1);
    EXPECT_EQ(readFileBytes(day2), expectedDay2);

    test::KissReader reader("before");
    ASSERT_TRUE(readKissLogFile(day1, reader.context).ok());
    // One line per frame with its unescaped length: 3 for the earlier frame, 28 for each timestamp
    // frame (command plus 27 text bytes), and 93 for each beacon body, which is followed by a hex
    // dump of its payload.
    EXPECT_EQ(reader.diagnosticLines(),
              (std::vector<std::string>{"3", "28", "93", hexDump(taggedPayload(1)), "28", "93",
                                        hexDump(special)}));
    // The chunk that came without its opening FEND follows the closing FEND of its timestamp
    // frame, so it reads back as the record that the live feed made of it.
    const ImportResult second = readKissLogFile(day2, reader.context);
    EXPECT_EQ(second.recordsAdded, 2);
    const std::vector<std::string> lines = reader.diagnosticLines();
    // Diagnostics build up on the shared context, so the 7 lines from the first file come before
    // the 6 from the second.
    ASSERT_EQ(lines.size(), 7u + 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{"28", "93", hexDump(taggedPayload(3)), "28", "93",
                                        hexDump(taggedPayload(4))}));

    ASSERT_EQ(reader.store->recordCount(), 4);
    // The tag given to taggedPayload shows up as channel value 6, which ties record n to chunk n -
    // 1 and its receive time.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(reader.store->recordAt(n).rxTimeText,
                  chunks[static_cast<size_t>(n - 1)].receiveTime);
        EXPECT_EQ(reader.store->recordAt(n).channelValues[6], n);
    }
    // After both files are read the context holds the last receive time seen.
    EXPECT_EQ(reader.receiveTimeText, chunks[3].receiveTime);
}

TEST(KissLogWriter, FailedOpenIsReportedAndStatusStillWritten) {
    TempFolder folder;
    const fs::path plainFile = folder.path() / "plain";
    ASSERT_EQ(writeFileBytes(plainFile, "x"), 0);
    const std::string name = dailyKissLogName(lastMsOfDay);
    fs::create_directory(folder.path() / "taken");
    // A directory with the log's own name makes the open fail in a way reported as Other rather
    // than FileNotFound.
    fs::create_directory(folder.path() / "taken" / name);

    const struct {
        const char* what;
        fs::path folder;
        KissLogFailure failure;
        std::string_view message;
    } cases[] = {
        {"missing folder", folder.path() / "missing", KissLogFailure::FileNotFound,
         "File Not Found"},
        {"folder is a file", plainFile, KissLogFailure::FileNotFound, "File Not Found"},
        {"log name is a folder", folder.path() / "taken", KissLogFailure::Other, ""},
    };
    const std::string chunk = kissFrame(beaconBody(0x00, taggedPayload(1)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KissLogResult result =
            appendToKissLog(c.folder, chunk, "2020-12-18 23:59:59.999 UTC", lastMsOfDay);
        const std::string path = (c.folder / name).string();
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.failureMessage(), c.message);
        EXPECT_EQ(result.path, path);
        // The status text names the chunk size and the full path even when nothing was written.
        EXPECT_EQ(result.statusText, "95 bytes could not be added to " + path);
    }
    // A missing folder is reported, not created.
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

TEST(KissLogWriter, TimestampWriteReportsAFullDisk) {
    // Opening /dev/full succeeds, but every write to it fails for lack of space, which makes the
    // timestamp write's failure path reachable; where the device is absent the test is skipped.
    std::FILE* full = std::fopen("/dev/full", "ab");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here";
    }
    EXPECT_FALSE(writeTimestampFrame(full, "2020-12-18 23:59:59.999 UTC"));
    std::fclose(full);
}

} // namespace
} // namespace kavetra
