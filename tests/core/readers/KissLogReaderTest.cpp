/*
 * Drives readKissLog through tables of KISS logs, each giving the diagnostic lines the reader must
 * write, the records it must store and the receive time it must leave behind. Each frame writes
 * its length after unescaping as a line. A 93-byte frame, a beacon, also adds a hex dump of its
 * payload and is stored under the receive time current when it is read. Timestamp frames change
 * that time for the frames after them. The same tables are read again, cut at every position and
 * through a pipe, and must give the same results.
 */
#include "core/readers/KissLogReader.h"
#include "support/KissTestSupport.h"
#include "support/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::beaconBody;
using test::binaryStampBody;
using test::bytesOf;
using test::hexDump;
using test::kissFrame;
using test::taggedPayload;
using test::textStampBody;

// The receive time each Reader starts with; a beacon read before any timestamp frame is stored
// with it.
const std::string timeBefore = "2020-12-01 08:00:00.000 UTC";
const std::string stampTime = "2020-12-18 13:45:10.007 UTC";
// A single FEND, for building by hand logs whose frames share or lack their delimiters.
const std::string fend(1, static_cast<char>(FEND));

// tag is the value the stored record holds in channel 6, and rxTimeText is the receive time it was
// stored with.
struct ExpectedRecord {
    int tag;
    std::string rxTimeText;
};

struct ReaderCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<ExpectedRecord> records;
    std::string finalReceiveTime;
};

// A test reader whose receive time starts at timeBefore, giving each test a fresh context, store
// and diagnostics.
struct Reader : test::KissReader {
    Reader() : KissReader(timeBefore) {}
};

// Checks a read that refused nothing: status Ok, one record per expected entry stored from number
// 1 in the given order, and the diagnostics and final receive time exactly as listed.
void expectRead(const Reader& reader, const ImportResult& result,
                const std::vector<std::string>& lines, const std::vector<ExpectedRecord>& records,
                const std::string& finalReceiveTime) {
    EXPECT_EQ(result.status, ImportStatus::Ok);
    EXPECT_EQ(result.recordsAdded, static_cast<int>(records.size()));
    EXPECT_EQ(result.notStored, 0);
    EXPECT_EQ(reader.diagnosticLines(), lines);
    ASSERT_EQ(reader.store->recordCount(), static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const TelemetryRecord& record = reader.store->recordAt(static_cast<int>(i) + 1);
        EXPECT_EQ(record.channelValues[6], records[i].tag) << "record " << i + 1;
        EXPECT_EQ(record.rxTimeText, records[i].rxTimeText) << "record " << i + 1;
    }
    EXPECT_EQ(reader.receiveTimeText, finalReceiveTime);
}

// Keeps test listings readable: the case's bytes are binary.
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

class KissLogReaderCases : public testing::TestWithParam<ReaderCase> {};

// Reads each case's bytes whole, in one call.
TEST_P(KissLogReaderCases, ReadsFramesAsLogged) {
    const ReaderCase& c = GetParam();
    Reader reader;
    const ImportResult result = readKissLog(c.bytes, reader.context);
    expectRead(reader, result, c.lines, c.records, c.finalReceiveTime);
}

std::string beaconFrame(unsigned char command, unsigned char tag) {
    return kissFrame(beaconBody(command, taggedPayload(tag)));
}

// A 27-character receive time whose "UTC" starts at the given position of the frame text.
std::string stampWithUtcAt(size_t position) {
    std::string body = textStampBody("");
    // textStampBody("") is the command byte alone, so position - 2 filler characters put "UTC" at
    // that 1-based position. For 20, there are 1 + 18 characters before it, and the frame is 1 +
    // 18 + 12 = 31 bytes, as the table's "31" expects.
    body.append(position - 2, 'x');
    return body + "UTC and more";
}

std::vector<ReaderCase> readerCases() {
    const std::string p1 = taggedPayload(1);
    const std::string p2 = taggedPayload(2);
    // The payload used by the escape cases; its frame must still log 93 once unescaped.
    const std::string special = taggedPayload(3, true);
    // Frame text "\x09" + 23 characters + "UTC": the only 27 characters that end in "UTC".
    const std::string utcAt25 = stampWithUtcAt(25);
    // A 93-byte beacon whose command is the timestamp command, with the stamp written over
    // characters 1 to 27. The tag byte at index 9 lies inside the stamp, so the expected tag is
    // read from there, and the expected dump starts at index 3.
    std::string timedBeacon = beaconBody(timestampCommand, taggedPayload(0));
    timedBeacon.replace(1, stampTime.size(), stampTime);

    // Lengths in the lines are counted after unescaping. A text stamp frame is 28 (the command
    // byte and 27 characters), a binary one 9, and the junk-wrapped stamp 1 + 5 + 27 + 9 = 42.
    // "OnlyFirstUtcCounts" is 31 + 1 + 27 = 59: its first UTC comes too early, so the valid stamp
    // after it is ignored. Only exactly 93 bytes make a beacon; 92 and 94 are just logged. A
    // binary stamp's milliseconds print without leading zeros, so 5 ms shows as .5, and at
    // midnight only the date and .0 remain.
    return {
        {"EmptyLog", "", {}, {}, timeBefore},
        {"EmptyFrame", fend + fend, {"0"}, {}, timeBefore},
        {"BeaconBeforeAnyTimestampTakesEarlierTime",
         beaconFrame(0x00, 1),
         {"93", hexDump(p1)},
         {{1, timeBefore}},
         timeBefore},
        {"TextTimestampAppliesToFollowingFrames",
         beaconFrame(0x00, 1) + kissFrame(textStampBody(stampTime)) + beaconFrame(0x00, 2) +
             beaconFrame(0x00, 1),
         {"93", hexDump(p1), "28", "93", hexDump(p2), "93", hexDump(p1)},
         {{1, timeBefore}, {2, stampTime}, {1, stampTime}},
         stampTime},
        {"ChunkBeforeTheFirstFendIsSkipped",
         beaconBody(0x00, p1) + fend + beaconFrame(0x00, 2),
         {"0", "93", hexDump(p2)},
         {{2, timeBefore}},
         timeBefore},
        {"BinaryTimestamp",
         kissFrame(binaryStampBody(1608300000123)) + beaconFrame(0x00, 1),
         {"9", "93", hexDump(p1)},
         {{1, "2020-12-18 14:00:00.123 UTC"}},
         "2020-12-18 14:00:00.123 UTC"},
        {"BinaryTimestampMillisecondsWithoutLeadingZeros",
         kissFrame(binaryStampBody(1608300000050)) + kissFrame(binaryStampBody(1608300000005)),
         {"9", "9"},
         {},
         "2020-12-18 14:00:00.5 UTC"},
        {"BinaryTimestampAtMidnightShowsDateAlone",
         kissFrame(binaryStampBody(1608249600000)),
         {"9"},
         {},
         "2020-12-18.0 UTC"},
        {"TextTimestampWithLeadingJunk",
         kissFrame(textStampBody("junk " + stampTime + " trailing")),
         {"42"},
         {},
         stampTime},
        {"TextTimestampUtcAt20IsIgnored", kissFrame(stampWithUtcAt(20)), {"31"}, {}, timeBefore},
        {"TextTimestampUtcAt24IsIgnored", kissFrame(stampWithUtcAt(24)), {"35"}, {}, timeBefore},
        {"TextTimestampUtcAt25TakesWholeFrameStart",
         kissFrame(utcAt25),
         {"36"},
         {},
         utcAt25.substr(0, 27)},
        {"OnlyFirstUtcCounts",
         kissFrame(stampWithUtcAt(20) + " " + stampTime),
         {"59"},
         {},
         timeBefore},
        {"TimestampWithoutUtcIsIgnored",
         kissFrame(textStampBody("2020-12-18 13:45:10.007 utc")),
         {"28"},
         {},
         timeBefore},
        {"OtherCommandWithTimeIsNoTimestamp",
         kissFrame(bytesOf({0}) + stampTime),
         {"28"},
         {},
         timeBefore},
        {"BeaconOnPortOne",
         beaconFrame(0x10, 2),
         {"93", hexDump(p2)},
         {{2, timeBefore}},
         timeBefore},
        {"Beacon92And94BytesOnlyLogged",
         kissFrame(beaconBody(0x00, p1).substr(0, 92)) + kissFrame(beaconBody(0x00, p1) + "z"),
         {"92", "94"},
         {},
         timeBefore},
        {"EscapedBeaconIsUnescapedBeforeCounting",
         kissFrame(beaconBody(0x00, special)),
         {"93", hexDump(special)},
         {{3, timeBefore}},
         timeBefore},
        {"UnescapingShortensFrameText",
         fend + bytesOf({0, FESC, TFESC, TFEND, FESC, 'a', FESC}) + fend,
         {"6"},
         {},
         timeBefore},
        {"BeaconStartingWithTimestampCommandSetsTimeThenDecodes",
         kissFrame(timedBeacon),
         {"93", hexDump(timedBeacon.substr(3))},
         {{static_cast<unsigned char>(timedBeacon[9]), stampTime}},
         stampTime},
        {"CutOffBeaconIsDecoded",
         beaconFrame(0x00, 1) + fend + beaconBody(0x00, p2),
         {"93", hexDump(p1), "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"CutOffShortFrameOnlyLogged", fend + "abc", {"3"}, {}, timeBefore},
        {"BytesAfterTheLastFrameAreACutOffFrame",
         beaconFrame(0x00, 1) + "junk",
         {"93", hexDump(p1), "4"},
         {{1, timeBefore}},
         timeBefore},
        {"BytesBeforeTheFirstFendLieOutsideFrames",
         "junk" + fend + beaconBody(0x00, p1) + fend + beaconBody(0x00, p2) + fend,
         {"0", "93", hexDump(p1), "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
    };
}

// Frames that share one FEND, as a raw capture of a modem's stream holds them: the bytes after
// a closing FEND up to the next FEND are the next frame.
std::vector<ReaderCase> sharedFendCases() {
    // Frames written as a modem stream holds them: bodies between single FENDs, with text stamps,
    // binary stamps and other frames mixed in.
    const std::string p1 = taggedPayload(1);
    const std::string p2 = taggedPayload(2);
    const std::string p3 = taggedPayload(3);
    const std::string special = taggedPayload(4, true);
    const std::string b1 = beaconBody(0x00, p1);
    const std::string b2 = beaconBody(0x00, p2);
    const std::string b3 = beaconBody(0x00, p3);
    const std::string stamp = textStampBody(stampTime);
    // A second stamp, so that a change of receive time in the middle of the file shows in the
    // records.
    const std::string otherTime = "2020-12-19 01:02:03.456 UTC";
    const std::string otherStamp = textStampBody(otherTime);

    // One FEND between two bodies both closes one and opens the next. A doubled FEND between
    // frames adds nothing, a tripled one holds an empty frame logged as 0, and a doubled FEND at
    // the end also logs 0. A last body without its closing FEND is still decoded.
    return {
        {"BetweenBeacons",
         fend + b1 + fend + b2 + fend,
         {"93", hexDump(p1), "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"AfterATimestamp",
         fend + stamp + fend + b1 + fend,
         {"28", "93", hexDump(p1)},
         {{1, stampTime}},
         stampTime},
        {"BeforeATimestamp",
         fend + b1 + fend + stamp + fend + b2 + fend,
         {"93", hexDump(p1), "28", "93", hexDump(p2)},
         {{1, timeBefore}, {2, stampTime}},
         stampTime},
        {"ThroughoutTheFile",
         fend + stamp + fend + b1 + fend + otherStamp + fend + b2 + fend + b3 + fend,
         {"28", "93", hexDump(p1), "28", "93", hexDump(p2), "93", hexDump(p3)},
         {{1, stampTime}, {2, otherTime}, {3, otherTime}},
         otherTime},
        {"BinaryTimestampBetweenBeacons",
         fend + b1 + fend + binaryStampBody(1608300000123) + fend + b2 + fend,
         {"93", hexDump(p1), "9", "93", hexDump(p2)},
         {{1, timeBefore}, {2, "2020-12-18 14:00:00.123 UTC"}},
         "2020-12-18 14:00:00.123 UTC"},
        {"LastFrameWithoutItsClosingFend",
         fend + b1 + fend + b2,
         {"93", hexDump(p1), "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"AtTheFileEnd",
         fend + b1 + fend + b2 + fend + fend,
         {"93", hexDump(p1), "93", hexDump(p2), "0"},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"MixedWithWrappedFrames",
         kissFrame(b1) + b2 + fend + fend + b3 + fend,
         {"93", hexDump(p1), "93", hexDump(p2), "93", hexDump(p3)},
         {{1, timeBefore}, {2, timeBefore}, {3, timeBefore}},
         timeBefore},
        {"TripledFendHoldsAnEmptyFrame",
         fend + b1 + fend + fend + fend + b2 + fend,
         {"93", hexDump(p1), "0", "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"EscapedBeaconSharesFends",
         fend + b1 + fend + escapeKiss(beaconBody(0x10, special)) + fend + b2 + fend,
         {"93", hexDump(p1), "93", hexDump(special), "93", hexDump(p2)},
         {{1, timeBefore}, {4, timeBefore}, {2, timeBefore}},
         timeBefore},
        {"OtherFramesBetweenBeacons",
         fend + b1 + fend + bytesOf({0, 1, 2}) + fend + b2 + fend,
         {"93", hexDump(p1), "3", "93", hexDump(p2)},
         {{1, timeBefore}, {2, timeBefore}},
         timeBefore},
    };
}

// Both tables run as one parameterised test, each case named after its name field.
INSTANTIATE_TEST_SUITE_P(Logs, KissLogReaderCases, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return info.param.name;
                         });
INSTANTIATE_TEST_SUITE_P(SharedFends, KissLogReaderCases, testing::ValuesIn(sharedFendCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return info.param.name;
                         });

// However the log is cut into pieces, and whether it comes from a file or a pipe, it reads the
// same: every case of both tables, cut at every position.
TEST(KissLogReader, PiecesReadLikeTheWholeLog) {
    // Both tables together; each case is read whole first, then re-read in pieces by one reused
    // reader.
    std::vector<ReaderCase> cases = readerCases();
    const std::vector<ReaderCase> shared = sharedFendCases();
    cases.insert(cases.end(), shared.begin(), shared.end());
    Reader reader;
    for (const ReaderCase& c : cases) {
        Reader whole;
        const ImportResult expected = readKissLog(c.bytes, whole.context);
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            // The reader is reused, so its store, diagnostics and receive time are reset before
            // each run; otherwise earlier records and lines would spoil the comparison.
            reader.store->clearStore();
            reader.diagnostics = DiagnosticLog();
            reader.receiveTimeText = timeBefore;
            // Two pieces split at cut, which runs over every position inside the log.
            MemorySource source(c.bytes, {cut});
            const ImportResult result = readKissLog(source, reader.context);
            // Any mismatch counts once for the case and stops its remaining cuts, so a broken
            // reader does not flood the output.
            if (reader.diagnostics.text() != whole.diagnostics.text() ||
                reader.receiveTimeText != whole.receiveTimeText ||
                result.recordsAdded != expected.recordsAdded ||
                result.framesRead != expected.framesRead) {
                ADD_FAILURE() << c.name << ": cut at " << cut;
                break;
            }
        }
        // From a pipe, whose pieces come in one reused buffer: by byte, and in pieces that hold
        // whole frames and parts of others.
        for (const size_t pieceSize : {size_t{1}, size_t{64}, size_t{100}}) {
            reader.store->clearStore();
            reader.diagnostics = DiagnosticLog();
            reader.receiveTimeText = timeBefore;
            test::PipeSource pipe(c.bytes, pieceSize);
            readKissLog(pipe, reader.context);
            EXPECT_EQ(reader.diagnostics.text(), whole.diagnostics.text())
                << c.name << ", pieces of " << pieceSize;
            EXPECT_EQ(reader.receiveTimeText, whole.receiveTimeText) << c.name;
        }
    }
}

// A frame of any length costs no more memory than a beacon, and its timestamp is still found.
TEST(KissLogReader, LongTimestampFrameIsReadInPieces) {
    // A 200000-character stamp frame whose first UTC ends the 27-character time after the filler,
    // so that time is taken; the "UTC again" after it does not count.
    std::string body = textStampBody(std::string(200000, 'x'));
    body += stampTime + " UTC again";
    // In this frame the first UTC starts at body index 10, too early for a 27-character time to
    // end there, so the stamp after it is ignored.
    std::string early = textStampBody(std::string(200000, 'x'));
    early.replace(10, 3, "UTC");
    early += stampTime;
    // The log ends with a frame of 300000 FESC bytes, which is expected to log as 300000.
    const std::string log = kissFrame(body) + beaconFrame(0x00, 1) + kissFrame(early) + fend +
                            std::string(300000, static_cast<char>(FESC)) + fend;
    // Pieces of the whole log, 65536, 4095 and 3 bytes.
    for (const size_t pieceSize : {log.size(), size_t{65536}, size_t{4095}, size_t{3}}) {
        SCOPED_TRACE(pieceSize);
        Reader reader;
        MemorySource source(log, test::cutsEvery(log.size(), pieceSize));
        const ImportResult result = readKissLog(source, reader.context);
        EXPECT_EQ(result.framesRead, 4);
        EXPECT_EQ(
            reader.diagnosticLines(),
            (std::vector<std::string>{std::to_string(body.size()), "93", hexDump(taggedPayload(1)),
                                      std::to_string(early.size()), "300000"}));
        // The one beacon must be stored with the first stamp's time.
        ASSERT_EQ(reader.store->recordCount(), 1);
        EXPECT_EQ(reader.store->recordAt(1).rxTimeText, stampTime);
        // The second stamp's first "UTC" starts too early: the receive time stays.
        EXPECT_EQ(reader.receiveTimeText, stampTime);
    }
}

TEST(KissLogReader, FullStoreCountsRefusedBeaconsAndKeepsReading) {
    Reader reader;
    // Fills the store with empty records first, so that every beacon read afterwards is refused.
    while (!reader.store->isFull()) {
        ASSERT_NE(reader.store->appendRecord(), nullptr);
    }
    const std::string log = beaconFrame(0x00, 1) + kissFrame(textStampBody(stampTime)) +
                            beaconFrame(0x00, 2) + kissFrame(bytesOf({0, 1, 2}));
    const ImportResult result = readKissLog(log, reader.context);

    EXPECT_EQ(result.status, ImportStatus::Ok);
    EXPECT_EQ(result.recordsAdded, 0);
    // Both beacons are counted as not stored and the import still ends Ok, while the stamp and the
    // other frames are read and logged as usual.
    EXPECT_EQ(result.notStored, 2);
    EXPECT_TRUE(result.storeFull());
    EXPECT_EQ(reader.diagnosticLines(), (std::vector<std::string>{"93", "28", "93", "3"}));
    EXPECT_EQ(reader.receiveTimeText, stampTime);
    // The store holds exactly its capacity, nothing more.
    EXPECT_EQ(reader.store->recordCount(), RecordStore::storeCapacity);
}

TEST(KissLogReader, ReceiveTimeCarriesOverFromOneLogToTheNext) {
    Reader reader;
    // The receive time lives in the context, so a stamp from one log dates the first beacon of the
    // next.
    ASSERT_TRUE(readKissLog(kissFrame(textStampBody(stampTime)), reader.context).ok());
    const ImportResult second = readKissLog(beaconFrame(0x00, 1), reader.context);
    EXPECT_EQ(second.recordsAdded, 1);
    EXPECT_EQ(reader.store->recordAt(1).rxTimeText, stampTime);
}

TEST(KissLogReader, ReadsLogFile) {
    Reader reader;
    const ImportResult result = readKissLogFile(
        std::filesystem::path(KAVETRA_TEST_DATA) / "kiss" / "mixed.kss", reader.context);
    // The file's binary stamp carries 50 ms, printed as .50, and it is still the receive time
    // after the last beacon.
    const std::string binaryTime = "2020-12-18 14:00:00.50 UTC";
    expectRead(reader, result,
               {"93", hexDump(taggedPayload(1)), "28", "93", hexDump(taggedPayload(2, true)), "2",
                "9", "92", "93", hexDump(taggedPayload(3))},
               {{1, timeBefore}, {2, stampTime}, {3, binaryTime}}, binaryTime);
}

// An empty file reads as Ok, with nothing added and the receive time unchanged.
TEST(KissLogReader, EmptyFileAddsNothing) {
    Reader reader;
    const ImportResult result = readKissLogFile(
        std::filesystem::path(KAVETRA_TEST_DATA) / "kiss" / "empty.kss", reader.context);
    expectRead(reader, result, {}, {}, timeBefore);
}

TEST(KissLogReader, UnreadableFileIsReportedAndChangesNothing) {
    const std::filesystem::path missing =
        std::filesystem::path(KAVETRA_TEST_DATA) / "kiss" / "no-such-log.kss";
    const std::filesystem::path folder = std::filesystem::path(KAVETRA_TEST_DATA) / "kiss";
    // A missing path and a directory must both fail to open, each with the system's reason text.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {missing, "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        Reader reader;
        const ImportResult result = readKissLogFile(path, reader.context);
        EXPECT_EQ(result.status, ImportStatus::CannotOpen);
        EXPECT_EQ(result.reason, reason);
        // The message joins the path and the reason, and the store, diagnostics and receive time
        // must stay untouched.
        EXPECT_EQ(result.message, "Cannot open " + path.string() + ": " + reason);
        EXPECT_EQ(result.recordsAdded, 0);
        EXPECT_TRUE(reader.diagnostics.text().empty());
        EXPECT_EQ(reader.store->recordCount(), 0);
        EXPECT_EQ(reader.receiveTimeText, timeBefore);
    }
}

} // namespace
} // namespace kavetra
