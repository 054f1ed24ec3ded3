// A sorted run over files writes its records as they come while they come in order, and starts
// its outputs again when one does not. Whichever way it goes, every output holds the bytes of a
// run whose tables go to standard output, which always writes them in order at the end.

#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <sys/stat.h>

namespace kavetra::test {
namespace {

using SortedStreamTest = CliFixture;

// A KISS log of beacons written as "b<index>@<time of day>" ("b3@12:00:05.250", "b3@12:00:05"
// for 12:00:05.000), or "b<index>"
// for a beacon without a timestamp frame before it: it takes the receive time that the file
// before left, or none in a first file.
std::string kissLogOf(const std::string& beacons) {
    std::istringstream words(beacons);
    std::string log;
    for (std::string word; words >> word;) {
        const size_t at = word.find('@');
        if (at != std::string::npos) {
            std::string time = word.substr(at + 1);
            if (time.find('.') == std::string::npos) {
                time += ".000";
            }
            log += timestampFrame("2026-12-01 " + time + " UTC");
        }
        log += synthetic::beaconFrame(synthetic::payload(std::stoi(word.substr(1, at - 1))));
    }
    return log;
}

// Text dump blocks, which have no receive time: "t<boot count>" each.
std::string textDumpOf(const std::string& blocks) {
    std::istringstream words(blocks);
    std::string text;
    for (std::string word; words >> word;) {
        text.append("AIS:\r\nBoot count: ").append(word.substr(1));
        text.append("\r\nUnique MSSI: 1\r\nx\r\n").append(16, '\r').append("\r\n");
    }
    return text;
}

struct File {
    std::string name;
    // Beacons for a .kss file, blocks for a .txt file.
    std::string records;
};

struct StreamCase {
    const char* name;
    std::vector<File> files;
    // Besides --all --sort and the outputs.
    std::vector<std::string> options;
};

const StreamCase streamCases[] = {
    // A copy 5 s after its beacon; b3 takes the last receive time of a.kss.
    {"InOrder",
     {{"a.kss", "b0@12:00:00 b1@12:00:10 b1@12:00:15 b2@12:00:20"},
      {"b.kss", "b3 b4@12:01:00 b5@12:02:00"}},
     {"--dedupe"}},
    {"OutOfOrderAtTheSecondRecord",
     {{"a.kss", "b0@12:00:10 b1@12:00:00 b0@12:00:20 b2@12:00:30"}},
     {"--dedupe"}},
    {"OutOfOrderInTheMiddle",
     {{"a.kss", "b0@12:00:00 b1@12:00:10 b1@12:00:15 b2@12:00:20"},
      {"b.kss", "b3@12:00:05 b4@12:01:00 b0@12:01:30"}},
     {"--dedupe"}},
    // The last record is a copy of one written, and lies before it.
    {"OutOfOrderAtTheLastRecord",
     {{"a.kss", "b0@12:00:00 b1@12:00:10 b2@12:00:20 b3@12:00:30"},
      {"b.kss", "b4@12:01:00 b1@12:00:12"}},
     {"--dedupe"}},
    {"OutOfOrderWithoutDedupe",
     {{"a.kss", "b0@12:00:00 b1@12:00:10"}, {"b.kss", "b1@12:00:10 b2@12:00:05 b3@12:00:40"}},
     {}},
    // Records without a receive time sort first: before the first timed one they are in order.
    // (Inputs are read in order of their names.)
    {"RecordsWithoutTimeFirst",
     {{"0-dump.txt", "t1 t2 t1"}, {"a.kss", "b0 b1 b0@12:00:00 b1@12:00:10"}},
     {"--dedupe"}},
    {"ABlockAfterBeacons",
     {{"a.kss", "b0@12:00:00 b1@12:00:10"}, {"dump.txt", "t1 t2"}},
     {"--dedupe"}},
    // b2 takes 12:00:20 from a.kss, which lies after b.kss's own times.
    {"ATakenReceiveTimeOutOfOrder",
     {{"a.kss", "b0@12:00:00 b1@12:00:20"}, {"b.kss", "b2 b3@12:00:10 b4@12:00:30"}},
     {"--dedupe"}},
    // Records outside the bounds are left out before they could end the order.
    {"OutOfOrderOnlyOutsideTheBounds",
     {{"a.kss", "b0@12:00:00 b1@12:00:10 b5@11:00:00 b2@12:00:20 b6@13:30:00 b3@12:00:30"}},
     {"--dedupe", "--since", "2026-12-01T11:30", "--until", "2026-12-01T13:00"}},
    {"OutOfOrderInsideTheBounds",
     {{"a.kss", "b0@12:00:00 b1@12:00:10 b5@11:00:00 b2@12:00:05 b3@12:00:30"}},
     {"--dedupe", "--since", "2026-12-01T11:30", "--until", "2026-12-01T13:00"}},
    {"ReceiveTimeColumnInOrder",
     {{"a.kss", "b0@12:00:00 b1@12:00:10"}, {"b.kss", "b2 b3@12:00:40"}},
     {"--rx-column", "--dedupe"}},
    {"ReceiveTimeColumnOutOfOrder",
     {{"a.kss", "b0@12:00:00 b1@12:00:10"}, {"b.kss", "b2 b3@12:00:05"}},
     {"--rx-column", "--dedupe"}},
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class SortedStream : public CliFixture, public ::testing::WithParamInterface<StreamCase> {};

// Every output that depends on the records written: the table, the JSON lines (numbered), the
// diagnostic lines, the report of the second record, and the summary.
TEST_P(SortedStream, FilesGetWhatStandardOutputGets) {
    const StreamCase& c = GetParam();
    std::vector<std::string> common;
    for (const File& input : c.files) {
        const bool dump = input.name.ends_with(".txt");
        file(input.name, dump ? textDumpOf(input.records) : kissLogOf(input.records));
        common.push_back(input.name);
    }
    common.insert(common.end(), {"--all", "--sort", "--record", "2"});
    common.insert(common.end(), c.options.begin(), c.options.end());

    std::vector<std::string> toFiles = common;
    toFiles.insert(toFiles.end(),
                   {"--csv", "a.csv", "--json", "a.json", "--diag", "a.diag", "--tlm", "a.tlm"});
    std::vector<std::string> toStandardOutput = common;
    toStandardOutput.insert(toStandardOutput.end(), {"--csv", "-", "--json", "b.json", "--diag",
                                                     "b.diag", "--tlm", "b.tlm"});
    const Outcome files = run(toFiles);
    const Outcome standard = run(toStandardOutput);
    ASSERT_EQ(files.exitCode, 0) << files.err;
    ASSERT_EQ(standard.exitCode, 0) << standard.err;
    EXPECT_EQ(files.err, standard.err);
    EXPECT_GT(lineCount(standard.out), 2);
    EXPECT_EQ(read("a.csv"), standard.out);
    EXPECT_EQ(read("a.json"), read("b.json"));
    EXPECT_EQ(read("a.diag"), read("b.diag"));
    EXPECT_EQ(read("a.tlm"), read("b.tlm"));
    // Nothing but the outputs is left in the folder: no temporary file of an output.
    std::set<std::string> expected = {"a.csv",  "a.json", "a.diag", "a.tlm",
                                      "b.json", "b.diag", "b.tlm"};
    for (const File& input : c.files) {
        expected.insert(input.name);
    }
    EXPECT_EQ(filesLeft(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SortedStream, ::testing::ValuesIn(streamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Beacons first..first+count-1, each after its timestamp frame.
std::string stampedBeacons(int first, int count) {
    std::string log;
    for (int index = first; index < first + count; ++index) {
        log += timestampFrame(synthetic::receiveTime(index));
        log += synthetic::beaconFrame(synthetic::payload(index));
    }
    return log;
}

// Thousands of records: the outputs have been written to before the late record comes (and the
// sorter has written its held records to a temporary file), and still hold only the sorted ones;
// the files after the one that holds it are read on, with the receive time it leaves. A FIFO,
// which cannot be taken back, gets them sorted too.
TEST_F(SortedStreamTest, ALateRecordAfterThousandsAndAFifo) {
    constexpr int count = 12000;
    // A new beacon and a copy of one written, both received long before the others. (Inputs
    // are read in order of their names.)
    const std::string late = timestampFrame(synthetic::receiveTime(100)) +
                             synthetic::beaconFrame(synthetic::payload(count)) +
                             timestampFrame(synthetic::receiveTime(100)) +
                             synthetic::beaconFrame(synthetic::payload(100));
    // The first beacon of the last file takes the receive time that the late one leaves.
    const std::string unstamped = synthetic::beaconFrame(synthetic::payload(count + 1));
    const std::vector<std::pair<const char*, std::vector<std::string>>> orders = {
        {"late last", {stampedBeacons(0, count), late}},
        {"late first", {late, stampedBeacons(0, count)}},
        {"late between",
         {stampedBeacons(0, count / 2), late, unstamped + stampedBeacons(count / 2, count / 2),
          stampedBeacons(count, 0)}},
    };
    for (const auto& [name, contents] : orders) {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments;
        for (size_t i = 0; i < contents.size(); ++i) {
            arguments.push_back(std::to_string(i) + ".kss");
            file(arguments.back(), contents[i]);
        }
        arguments.insert(arguments.end(), {"--all", "--sort", "--dedupe"});

        std::vector<std::string> toFiles = arguments;
        toFiles.insert(toFiles.end(), {"--csv", "out.csv", "--json", "out.json"});
        const Outcome files = run(toFiles);
        ASSERT_EQ(files.exitCode, 0) << files.err;
        EXPECT_NE(files.err.find(", 1 duplicate left out"), std::string::npos) << files.err;
        // The header, the year's beacons, the new late one (and the unstamped one).
        EXPECT_EQ(lineCount(read("out.csv")), count + 2 + (contents.size() > 2 ? 1 : 0));

        std::vector<std::string> toStandardOutput = arguments;
        toStandardOutput.insert(toStandardOutput.end(), {"--csv", "-"});
        const Outcome standard = run(toStandardOutput);
        ASSERT_EQ(standard.exitCode, 0) << standard.err;
        EXPECT_TRUE(read("out.csv") == standard.out);

        ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
        std::vector<std::string> toFifo = arguments;
        toFifo.insert(toFifo.end(), {"--json", "out.fifo"});
        RunSetting setting;
        setting.prefix = "cat out.fifo >fifo.json &";
        setting.suffix = "wait";
        const Outcome fifo = run(toFifo, setting);
        ASSERT_EQ(fifo.exitCode, 0) << fifo.err;
        EXPECT_TRUE(read("fifo.json") == read("out.json"));
        std::filesystem::remove(path("out.fifo"));
        for (size_t i = 0; i < contents.size(); ++i) {
            std::filesystem::remove(path(std::to_string(i) + ".kss"));
        }
    }
}

} // namespace
} // namespace kavetra::test
