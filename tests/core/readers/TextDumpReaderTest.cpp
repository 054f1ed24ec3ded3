/*
 * Drives readTextDumpText, readTextDump and leadingNumber with built text dumps, then checks the
 * records, channel values, clock text and error results they leave in a RecordStore. Each test
 * makes a Reading, whose ReadingContext ties a store, a receive-time string and a diagnostic log
 * together, and hands it text or a source along with that context. Dumps start from the 23-line
 * typical block. A test changes single lines, joins the block with other blocks or lines, and
 * text() ends the lines with CRLF, LF or CR. expectChannels then compares every channel of a
 * record with a sparse map in which any channel left out must be 0.
 */
#include "core/readers/TextDumpReader.h"
#include "support/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavetra {
namespace {

// Holds what a reader writes into. context is declared last because it binds references to the
// three members above, which must already be built.
struct Reading {
    RecordStore store;
    std::string receiveTimeText;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTimeText, diagnostics};
};

using Lines = std::vector<std::string>;
using Channels = std::map<int, double>;

// The typical block; index i holds line i + 1 of the block.
Lines typicalBlock(bool withAdcs = true) {
    Lines lines = {"AIS:",
                   "Boot count: 3",
                   "Unique MSSI: 43981",
                   "COM:",
                   "Boot count: 17",
                   "Packets received: 1200",
                   "Packets send: 1180",
                   "Latest rssi: -95",
                   "Latest bit corrections: 2",
                   "Latest byte corrections: 1",
                   "EPS:",
                   "Boot count: 17",
                   "Up time: 3600 seconds",
                   "Real time clock: 2020-12-18 14:00:00",
                   "Battery voltage: 7400 mV",
                   "Cell difference: 12 mV",
                   "Battery current: -150 mA",
                   "Solar power: 900",
                   "Temperature: 21 C",
                   "PA temperature: 25 C"};
    if (withAdcs) {
        lines.insert(lines.end(), {"ADCS:", "State: 2", "Bdot: (-12, 34, 56)"});
    }
    return lines;
}

const Channels typicalValues = {{14, 3},   {15, 43981}, {0, 17},    {1, 1200}, {2, 1180},
                                {3, -95},  {4, 2},      {5, 1},     {6, 17},   {7, 3600},
                                {8, 7400}, {9, 12},     {10, -150}, {11, 900}, {12, 21},
                                {13, 25},  {16, 2},     {17, -12},  {18, 34},  {19, 56}};

// The typical values of a block that ends with its line 21: channels 16 to 19 stay 0.
Channels typicalWithoutAdcs() {
    Channels values = typicalValues;
    for (int channel = 16; channel <= 19; ++channel) {
        values.erase(channel);
    }
    return values;
}

// Block lines 1 to `count` only.
Lines firstLines(Lines lines, size_t count) {
    // Used only to shorten the block. A count above its size would add empty lines.
    lines.resize(count);
    return lines;
}

// Concatenates the parts in the order given, so blocks and extra lines follow each other in the
// dump as listed.
Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Every line gets lineEnd, except the last one when endLast is false. For example, {"a","b"} gives
// a, CRLF, b, CRLF by default, and a, CRLF, b with endLast false.
std::string text(const Lines& lines, std::string_view lineEnd = "\r\n", bool endLast = true) {
    std::string content;
    for (size_t i = 0; i < lines.size(); ++i) {
        content += lines[i];
        if (endLast || i + 1 < lines.size()) {
            content += lineEnd;
        }
    }
    return content;
}

// Every channel holds the given value, or 0 where none is given.
void expectChannels(const TelemetryRecord& record, const Channels& values,
                    const std::string& name) {
    // Runs over all channelCount channels, so a value written into a channel that the map leaves
    // out fails just like a wrong value.
    for (int i = 0; i < channelCount; ++i) {
        const auto it = values.find(i);
        EXPECT_DOUBLE_EQ(record.channelValues[static_cast<size_t>(i)],
                         it == values.end() ? 0.0 : it->second)
            << name << ", channel " << i;
    }
}

// Builds the whole message expected from the reader for an error number and description, with CRLF
// between its three parts.
std::string errorMessage(int number, std::string_view description) {
    return "The following error occured: \r\nError # " + std::to_string(number) + "\r\n" +
           std::string(description);
}

TEST(TextDumpReader, TypicalBlockFillsItsChannelsAndNothingElse) {
    Reading reading;
    // A record number that held a decoded beacon before must come back empty.
    TelemetryRecord* earlier = reading.store.appendRecord();
    earlier->subsystemFlags = "11111111";
    earlier->rxTimeText = "2020-12-17 10:11:12 UTC";
    earlier->channelValues.fill(5);
    // clearStore resets the count, so the dump's block is stored again as record 1.
    reading.store.clearStore();
    // A text dump holds no receive time. The reader leaves this string as it is and stores an
    // empty rxTimeText.
    reading.receiveTimeText = "kept";

    const ImportResult result = readTextDumpText(text(typicalBlock()), reading.context);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.recordsAdded, 1);
    ASSERT_EQ(reading.store.recordCount(), 1);
    const TelemetryRecord& record = reading.store.recordAt(1);
    expectChannels(record, typicalValues, "typical");
    // The clock line is kept as text and feeds no channel.
    EXPECT_EQ(record.rtcText, "2020-12-18 14:00:00");
    EXPECT_EQ(record.rxTimeText, "");
    EXPECT_EQ(record.subsystemFlags, "");
    EXPECT_EQ(reading.receiveTimeText, "kept");
    EXPECT_EQ(reading.diagnostics.text(), "");
}

// One line of the typical block replaced; the channels not named keep their typical values.
TEST(TextDumpReader, ValueLinesAreReadByPositionAndLeadingNumber) {
    // line is 1-based, as in the block. changed lists only the channels whose expected value
    // differs from typicalValues.
    struct Case {
        const char* name;
        size_t line;
        std::string text;
        Channels changed;
    };
    const std::vector<Case> cases = {
        {"TAB indentation", 2, "\tBoot count:\t3\t", {}},
        {"blanks around the value", 6, "   Packets received:    1200   ", {}},
        {"blanks inside the value", 6, "Packets received: 1 200", {}},
        {"decimal point", 15, "Battery voltage: 7.4 mV", {{8, 7.4}}},
        {"decimal comma ends the number", 15, "Battery voltage: 7,4 mV", {{8, 7}}},
        {"label with a capital letter is kept", 2, "Boot Count: 3", {{14, 0}}},
        {"missing value", 3, "Unique MSSI:", {{15, 0}}},
        {"line without its label", 8, "-95 dBm", {}},
        {"other label at the position", 9, "Latest byte corrections: 2", {{4, 0}}},
        {"degree sign ends the temperature",
         19,
         "Temperature: 21.5\xB0"
         "C",
         {{12, 21.5}}},
        {"every capital C is removed", 20, "PA temperature: C-2C5C", {{13, -25}}},
        {"unit glued to the value", 13, "Up time:3600seconds", {}},
        {"unit removed before the label", 17, "Battery current: mA-150", {}},
        {"dropped lines are not looked at", 4, "Boot count: 99", {}},
        {"dropped line 11 is not looked at", 11, "Packets send: 1", {}},
        {"exponent", 18, "Solar power: 9E2", {}},
        {"state", 22, "\tState:\t 7", {{16, 7}}},
        {"Bdot with TABs and blanks", 23, "\tBdot:\t( -12 , 3 4 ,56 )", {}},
        {"Bdot parts beyond the third are ignored",
         23,
         "Bdot: (1, 2, 3, 4)",
         {{17, 1}, {18, 2}, {19, 3}}},
        {"Bdot without brackets or label", 23, "-1,-2,-3", {{17, -1}, {18, -2}, {19, -3}}},
        {"empty Bdot parts", 23, "Bdot: (,,)", {{17, 0}, {18, 0}, {19, 0}}},
    };
    // Each case starts from a fresh block and a fresh Reading, so one case cannot leak into the
    // next.
    for (const Case& c : cases) {
        Lines block = typicalBlock();
        // c.line is 1-based while the vector index is 0-based.
        block[c.line - 1] = c.text;
        Channels expected = typicalValues;
        for (const auto& [channel, value] : c.changed) {
            expected[channel] = value;
        }
        Reading reading;
        const ImportResult result = readTextDumpText(text(block), reading.context);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.message;
        ASSERT_EQ(reading.store.recordCount(), 1) << c.name;
        expectChannels(reading.store.recordAt(1), expected, c.name);
    }
}

TEST(TextDumpReader, ClockLineIsKeptAsText) {
    // The label is removed, in the repeated case both times, and blanks and tabs around the rest
    // are trimmed. A line without the label is kept trimmed as it stands, and an empty rest gives
    // an empty clock text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Real time clock: 2020-12-18 14:00:00", "2020-12-18 14:00:00"},
        {"\tReal time clock:\t 18.12.2020 14:00 ", "18.12.2020 14:00"},
        {"Real time clock:", ""},
        {"Real time clock: Real time clock: x", "x"},
        {"  no label here  ", "no label here"},
    };
    for (const auto& [line, rtc] : cases) {
        Lines block = typicalBlock();
        block[13] = line;
        Reading reading;
        ASSERT_TRUE(readTextDumpText(text(block), reading.context).ok()) << line;
        EXPECT_EQ(reading.store.recordAt(1).rtcText, rtc) << line;
    }
}

TEST(TextDumpReader, BlocksAreFoundAndEndedByTheFileStructure) {
    const Channels withoutAdcs = typicalWithoutAdcs();
    // The typical block without its AIS line.
    Lines block = typicalBlock();
    block.erase(block.begin());
    Lines secondBlock = typicalBlock();
    secondBlock[1] = "Boot count: 8";
    Channels secondValues = typicalValues;
    // secondBlock differs from the first only in channel 14, so a swapped or repeated record shows
    // up.
    secondValues[14] = 8;

    struct Case {
        const char* name;
        std::string content;
        std::vector<Channels> records;
    };
    const std::vector<Case> cases = {
        {"no AIS line at all", text({"header", "Boot count: 3", ""}), {}},
        {"only a line end", "\r\n", {}},
        {"header lines before the first block",
         text(joined({{"Beacon log", "", "9C6C86A0 4040", "AIS lost"}, typicalBlock()})),
         {typicalValues}},
        {"lower-case ais starts no block", text(joined({{"ais:"}, block})), {}},
        {"AIS anywhere in the start line",
         text(joined({{"== AIS: 12 =="}, block})),
         {typicalValues}},
        {"two blocks, the second without ADCS and a blank line after it",
         text(joined({typicalBlock(), typicalBlock(false), {""}})),
         {typicalValues, withoutAdcs}},
        {"two blocks, the file ends after line 20",
         text(joined({typicalBlock(), typicalBlock(false)}), "\r\n", false),
         {typicalValues, withoutAdcs}},
        {"two blocks, the file ends with the line end of line 20",
         text(joined({typicalBlock(), typicalBlock(false)})),
         {typicalValues, withoutAdcs}},

        {"line 21 without ADCS ends the block",
         text(joined({typicalBlock(false), {"EOF"}})),
         {withoutAdcs}},
        {"LF-only file",
         text(joined({{"header"}, typicalBlock(), secondBlock}), "\n"),
         {typicalValues, secondValues}},
        {"lone CR line ends", text(typicalBlock(), "\r"), {typicalValues}},
    };
    for (const Case& c : cases) {
        Reading reading;
        const ImportResult result = readTextDumpText(c.content, reading.context);
        EXPECT_TRUE(result.ok()) << c.name << ": " << result.message;
        // Success goes with errorNumber 0.
        EXPECT_EQ(result.errorNumber, 0) << c.name;
        EXPECT_EQ(result.recordsAdded, static_cast<int>(c.records.size())) << c.name;
        ASSERT_EQ(reading.store.recordCount(), static_cast<int>(c.records.size())) << c.name;
        for (size_t i = 0; i < c.records.size(); ++i) {
            expectChannels(reading.store.recordAt(static_cast<int>(i + 1)), c.records[i],
                           std::string(c.name) + ", record " + std::to_string(i + 1));
        }
    }
}

// A block without ADCS part may be followed at once by the next block: its line 21 then holds
// "AIS:" and starts that block instead of being taken as the end of the first.
TEST(TextDumpReader, BackToBackBlocksAreAllRead) {
    const Channels withoutAdcs = typicalWithoutAdcs();
    Lines second = typicalBlock();
    second[1] = "Boot count: 8";
    Channels secondValues = typicalValues;
    secondValues[14] = 8;
    Lines secondWithoutAdcs = typicalBlock(false);
    secondWithoutAdcs[1] = "Boot count: 8";
    Channels secondWithoutAdcsValues = withoutAdcs;
    secondWithoutAdcsValues[14] = 8;
    // A line 21 that holds both marks is the ADCS part.
    Lines bothMarks = typicalBlock();
    // With both marks, ADCS wins: the line is read as the ADCS part, and the next block starts at
    // second's own AIS line.
    bothMarks[20] = "ADCS: AIS:";

    struct Case {
        const char* name;
        std::string content;
        std::vector<Channels> records;
    };
    const std::vector<Case> cases = {
        {"without ADCS, then with",
         text(joined({typicalBlock(false), second})),
         {withoutAdcs, secondValues}},
        {"without ADCS twice, then with",
         text(joined({typicalBlock(false), secondWithoutAdcs, typicalBlock()})),
         {withoutAdcs, secondWithoutAdcsValues, typicalValues}},
        {"with ADCS, then without, at the end of the file",
         text(joined({typicalBlock(), secondWithoutAdcs}), "\r\n", false),
         {typicalValues, secondWithoutAdcsValues}},
        {"with ADCS twice", text(joined({typicalBlock(), second})), {typicalValues, secondValues}},
        {"without ADCS, then with, in an LF-only file",
         text(joined({typicalBlock(false), second}), "\n"),
         {withoutAdcs, secondValues}},
        {"AIS line with more text starts the next block",
         text(joined({typicalBlock(false),
                      {"--- AIS: next ---"},
                      Lines(second.begin() + 1, second.end())})),
         {withoutAdcs, secondValues}},
        {"a line 21 with ADCS and AIS is the ADCS part",
         text(joined({bothMarks, second})),
         {typicalValues, secondValues}},
    };
    for (const Case& c : cases) {
        Reading reading;
        const ImportResult result = readTextDumpText(c.content, reading.context);
        EXPECT_TRUE(result.ok()) << c.name << ": " << result.message;
        EXPECT_EQ(result.recordsAdded, static_cast<int>(c.records.size())) << c.name;
        // framesRead counts the blocks read, which here equals the records added.
        EXPECT_EQ(result.framesRead, static_cast<int>(c.records.size())) << c.name;
        ASSERT_EQ(reading.store.recordCount(), static_cast<int>(c.records.size())) << c.name;
        for (size_t i = 0; i < c.records.size(); ++i) {
            expectChannels(reading.store.recordAt(static_cast<int>(i + 1)), c.records[i],
                           std::string(c.name) + ", record " + std::to_string(i + 1));
        }
    }

    // A next block that ends early still fails, with both records kept.
    Reading reading;
    const ImportResult result = readTextDumpText(
        text(joined({typicalBlock(false), firstLines(second, 3)})), reading.context);
    EXPECT_EQ(result.errorNumber, 3);
    EXPECT_EQ(reading.store.recordCount(), 2);
}

TEST(TextDumpReader, FailuresEndTheReaderAndKeepWhatWasRead) {
    const Lines block = typicalBlock();
    Lines oneComma = block;
    oneComma[22] = "Bdot: (-12, 34)";
    Lines noComma = block;
    noComma[22] = "Bdot: (-12; 34; 56)";
    // The first 8 lines fill channels 14, 15 and 0 to 3, and every later channel stays 0.
    const Channels beforeLine9 = {{14, 3}, {15, 43981}, {0, 17}, {1, 1200}, {2, 1180}, {3, -95}};
    const Channels withoutAdcs = typicalWithoutAdcs();
    Channels withoutBdot = withoutAdcs;
    withoutBdot[16] = 2;
    // A failing Bdot line keeps the parts read before the check. One comma still fills 17 and 18.
    // No comma fills only 17, with -12, since the leading number of the whole text stops at the
    // semicolon.
    Channels twoAxes = withoutBdot;
    twoAxes[17] = -12;
    twoAxes[18] = 34;
    Channels oneAxis = withoutBdot;
    oneAxis[17] = -12;

    struct Case {
        const char* name;
        std::string content;
        int error;
        std::string description;
        std::vector<Channels> records;
    };
    // The bare AIS line alone creates a record, so one all-zero record is kept. In the mixed file,
    // lines after the CRLF header are not split at LF, so the block reads as one line holding AIS,
    // its record stays all zero, and the file ends inside it. In the Bdot cases another block
    // follows, but reading stops at the error.
    const std::vector<Case> cases = {
        {"empty file", "", 2, "The file is empty.", {}},
        {"ends before line 20",
         text(firstLines(block, 8)),
         3,
         "The file ends inside a block.",
         {beforeLine9}},
        {"ends right after the AIS line", "AIS:", 3, "The file ends inside a block.", {{}}},
        {"ends after line 21 with ADCS",
         text(firstLines(block, 21)),
         3,
         "The file ends inside a block.",
         {withoutAdcs}},
        {"ends after line 22",
         text(firstLines(block, 22)),
         3,
         "The file ends inside a block.",
         {withoutBdot}},
        {"a mixed file runs its LF-only lines together",
         "header\r\n" + text(block, "\n"),
         3,
         "The file ends inside a block.",
         {{}}},
        {"Bdot line with one comma",
         text(joined({oneComma, block})),
         4,
         "A Bdot line holds fewer than two commas.",
         {twoAxes}},
        {"Bdot line without comma",
         text(noComma),
         4,
         "A Bdot line holds fewer than two commas.",
         {oneAxis}},
        {"second block ends early",
         text(joined({block, firstLines(block, 3)})),
         3,
         "The file ends inside a block.",
         {typicalValues, {{14, 3}, {15, 43981}}}},
    };
    // Every failure is ImportStatus::Failed with the whole message, and recordsAdded counts the
    // records already stored, partial ones included.
    for (const Case& c : cases) {
        Reading reading;
        const ImportResult result = readTextDumpText(c.content, reading.context);
        EXPECT_EQ(result.status, ImportStatus::Failed) << c.name;
        EXPECT_EQ(result.errorNumber, c.error) << c.name;
        EXPECT_EQ(result.message, errorMessage(c.error, c.description)) << c.name;
        EXPECT_EQ(result.recordsAdded, static_cast<int>(c.records.size())) << c.name;
        ASSERT_EQ(reading.store.recordCount(), static_cast<int>(c.records.size())) << c.name;
        for (size_t i = 0; i < c.records.size(); ++i) {
            expectChannels(reading.store.recordAt(static_cast<int>(i + 1)), c.records[i],
                           std::string(c.name) + ", record " + std::to_string(i + 1));
        }
    }
}

TEST(TextDumpReader, FullStoreEndsTheReaderAndCountsTheBlocksLeft) {
    Lines blockWithAisInside = typicalBlock(false);
    blockWithAisInside[3] = "AIS: inside a block, not a start";
    struct Case {
        const char* name;
        int freeRecords;
        std::string content;
        int added;
        int notStored;
    };
    // notStored counts the blocks met once the store is full. With one free record and three
    // blocks, 1 is added and 2 are not stored. An unfinished last block still counts, and so does
    // each back-to-back block without ADCS.
    const std::vector<Case> cases = {
        {"room for one of three", 1, text(joined({typicalBlock(), typicalBlock(), typicalBlock()})),
         1, 2},
        {"no room at all", 0, text(joined({typicalBlock(), {"between"}, typicalBlock()})), 0, 2},
        {"AIS lines inside blocks are no block starts", 0,
         text(joined({blockWithAisInside, {""}, blockWithAisInside})), 0, 2},
        {"an unfinished last block still counts", 0,
         text(joined({typicalBlock(), firstLines(typicalBlock(), 5)})), 0, 2},
        {"back-to-back blocks without ADCS count one by one", 1,
         text(joined(
             {typicalBlock(false), typicalBlock(false), typicalBlock(false), typicalBlock()})),
         1, 3},
    };
    for (const Case& c : cases) {
        Reading reading;
        // Fills the store until exactly freeRecords numbers are left, so the dump meets a full
        // store after that many blocks.
        while (reading.store.recordCount() < RecordStore::storeCapacity - c.freeRecords) {
            ASSERT_NE(reading.store.appendRecord(), nullptr);
        }
        const ImportResult result = readTextDumpText(c.content, reading.context);
        EXPECT_EQ(result.status, ImportStatus::Failed) << c.name;
        EXPECT_EQ(result.errorNumber, 5) << c.name;
        EXPECT_EQ(result.message,
                  errorMessage(5, "The record store is full; further blocks were not stored."))
            << c.name;
        EXPECT_EQ(result.recordsAdded, c.added) << c.name;
        EXPECT_EQ(result.notStored, c.notStored) << c.name;
        // The blocks that fitted leave the store at capacity.
        EXPECT_EQ(reading.store.recordCount(), RecordStore::storeCapacity) << c.name;
    }
}

// The file adds a header and indented lines. Channels 4, 5, 11 and 16 to 19 are absent from the
// second block's map, so they must read 0.
TEST(TextDumpReader, ReadsAFileWithHeaderAndIndentedBlocks) {
    Reading reading;
    const ImportResult result = readTextDump(
        std::filesystem::path(KAVETRA_TEST_DATA) / "textdump" / "two-blocks.txt", reading.context);
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(reading.store.recordCount(), 2);
    expectChannels(reading.store.recordAt(1), typicalValues, "first block");
    const Channels second = {{14, 4},   {15, 1},  {0, 18}, {1, 1201}, {2, 1181},  {3, -96}, {6, 18},
                             {7, 7200}, {8, 7.4}, {9, 8},  {10, 20},  {12, 21.5}, {13, -3}};
    expectChannels(reading.store.recordAt(2), second, "second block");
    EXPECT_EQ(reading.store.recordAt(2).rtcText, "2020-12-18 15:00:00");
}

TEST(TextDumpReader, UnreadableFileIsFailureOneWithTheSystemsReason) {
    const std::filesystem::path folder = std::filesystem::path(KAVETRA_TEST_DATA) / "textdump";
    // Both a missing path and a directory give CannotOpen. The reason is the system's text, and
    // the message puts the path between the description and that reason.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {folder / "no-such-dump.txt", "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        Reading reading;
        const ImportResult result = readTextDump(path, reading.context);
        EXPECT_EQ(result.status, ImportStatus::CannotOpen);
        EXPECT_EQ(result.errorNumber, 1);
        EXPECT_EQ(result.reason, reason);
        EXPECT_EQ(result.message,
                  errorMessage(1, "The file cannot be opened: " + path.string() + ": " + reason));
        EXPECT_EQ(reading.store.recordCount(), 0);
    }
}

TEST(TextDumpReader, AReadFailurePartWayKeepsTheBlocksBeforeIt) {
    const std::string content = text(joined({typicalBlock(), typicalBlock()}));
    Reading reading;
    // The pipe fails with EIO. The reason is the system text for EIO, and the two blocks read
    // before the failure stay in the store.
    test::PipeSource pipe(content, 100, EIO);
    const ImportResult result = readTextDump(pipe, reading.context);
    EXPECT_EQ(result.status, ImportStatus::ReadError);
    EXPECT_EQ(result.errorNumber, 6);
    EXPECT_EQ(result.reason, "Input/output error");
    EXPECT_EQ(result.message,
              errorMessage(6, "The file could not be read to its end: Input/output error"));
    EXPECT_EQ(reading.store.recordCount(), 2);

    Reading nothing;
    // A source that fails before giving any byte is error 1, not error 6.
    test::PipeSource broken("", 100, EIO);
    EXPECT_EQ(readTextDump(broken, nothing.context).errorNumber, 1);
}

// However the dump is cut into pieces, from a file or a pipe, it reads the same.
TEST(TextDumpReader, PiecesReadLikeTheWholeDump) {
    // The dump mixes a header, blocks without and with ADCS, a blank line and a last block with no
    // line end. Cuts therefore land inside labels, numbers, CRLF pairs and the checks that close a
    // block.
    const std::string content = text(joined({{"header", "AIS lost"},
                                             typicalBlock(false),
                                             typicalBlock(),
                                             {""},
                                             typicalBlock(false)}),
                                     "\r\n", false);
    Reading whole;
    ASSERT_TRUE(readTextDumpText(content, whole.context).ok());
    ASSERT_EQ(whole.store.recordCount(), 3);
    Reading reading;
    // Every cut from 1 to size - 1 is tried, including between a CR and its LF, and each must give
    // the same three records as the whole read.
    for (size_t cut = 1; cut < content.size(); ++cut) {
        // reading is reused, so the store is cleared each round and record numbers start at 1
        // again.
        reading.store.clearStore();
        MemorySource source(content, {cut});
        const ImportResult result = readTextDump(source, reading.context);
        ASSERT_TRUE(result.ok()) << "cut at " << cut;
        ASSERT_EQ(reading.store.recordCount(), 3) << "cut at " << cut;
        for (int n = 1; n <= 3; ++n) {
            ASSERT_EQ(reading.store.recordAt(n).channelValues,
                      whole.store.recordAt(n).channelValues)
                << "cut at " << cut;
            ASSERT_EQ(reading.store.recordAt(n).rtcText, whole.store.recordAt(n).rtcText);
        }
    }
    reading.store.clearStore();
    test::PipeSource pipe(content, 1);
    EXPECT_TRUE(readTextDump(pipe, reading.context).ok());
    EXPECT_EQ(reading.store.recordCount(), 3);
}

TEST(LeadingNumber, ReadsTheNumberATextStartsWith) {
    // Blanks and tabs are skipped anywhere, so " \t- 1 2 . 5 " gives -12.5. One sign, one point
    // and one exponent are taken, and reading stops at the first other character, so "1.2.3" gives
    // 1.2 and "1e3e4" gives 1000. An exponent without digits is ignored, so "1E+" gives 1. A
    // second sign gives 0, and a CR ends the number.
    const std::vector<std::pair<std::string, double>> cases = {
        {"", 0},
        {"abc", 0},
        {"3", 3},
        {"-95", -95},
        {"+7", 7},
        {"1 200", 1200},
        {" \t- 1 2 . 5 \n", -12.5},
        {"7.4 mV", 7.4},
        {"7,4", 7},
        {"21.5\xB0", 21.5},
        {"12abc", 12},
        {"1.2.3", 1.2},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"--5", 0},
        {"+-5", 0},
        {"-0", 0},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"2E+3", 2000},
        {"2 E 3", 2000},
        {"1E", 1},
        {"1Ex", 1},
        {"1E+", 1},
        {"1e3.5", 1000},
        {"1e3e4", 1000},
        {"E5", 0},
        {"1d3", 1},
        {"0x1F", 0},
        {"1\r2", 1},
        {"1e999", 0},
        {"1e-999", 0},
        {"00042", 42},
        {"123456789012345678", 123456789012345678.0},
    };
    // Results that overflow or underflow, "1e999" and "1e-999", come back as 0.
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(leadingNumber(text), value) << '"' << text << '"';
    }
    // No number is +0, never -0.
    EXPECT_FALSE(std::signbit(leadingNumber("-0")));
}

} // namespace
} // namespace kavetra
