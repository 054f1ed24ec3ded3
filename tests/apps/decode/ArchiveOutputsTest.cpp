// The outputs of kavetra-decode are the same bytes however they are made: by the reading threads
// or by the writer, one file or many, with or without --all, sorted or not. A small archive of
// every kind of input holds them to outputs written before the formatting was made fast; a
// large one holds the ways of writing to each other, across batches and files.

#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace kavetra::test {
namespace {

namespace fs = std::filesystem;

using ArchiveOutputsTest = CliFixture;

std::string archiveFile(const std::string& name) {
    return (fs::path(KAVETRA_TEST_DATA) / "archive" / name).string();
}

std::string expected(const std::string& name) {
    return readFileBytes(fs::path(KAVETRA_TEST_DATA) / "archive/expected" / name)
        .value_or("<missing>");
}

// Two KISS logs (escapes, a beacon that takes the receive time of the log before, odd bytes in
// receive times, frames cut short), a SatNOGS export with short and odd lines and a text dump
// with numbers of every size.
std::vector<std::string> smallArchive() {
    return {archiveFile("export.csv"), archiveFile("day-2.kss"), archiveFile("dump.txt"),
            archiveFile("day-1.kss")};
}

TEST_F(ArchiveOutputsTest, TheSmallArchiveGivesTheOutputsItAlwaysGave) {
    struct Case {
        std::vector<std::string> options;
        std::string expectedName;
    };
    const std::vector<Case> cases = {
        {{}, "all"},
        {{"--sort", "--dedupe"}, "sorted-deduped"},
        {{"--since", "2020-12-18T14:02"}, "since"},
    };
    for (const Case& c : cases) {
        for (const bool all : {true, false}) {
            // One output alone, or both: the readers then format both kinds of line.
            for (const char* outputs : {"csv", "json", "both"}) {
                const std::string label = c.expectedName + (all ? " --all " : " ") + outputs;
                SCOPED_TRACE(label);
                std::vector<std::string> arguments = smallArchive();
                arguments.insert(arguments.end(), c.options.begin(), c.options.end());
                if (all) {
                    arguments.push_back("--all");
                }
                const bool csv = std::string(outputs) != "json";
                const bool json = std::string(outputs) != "csv";
                if (csv) {
                    arguments.insert(arguments.end(), {"--csv", "out.csv"});
                }
                if (json) {
                    arguments.insert(arguments.end(), {"--json", "out.json"});
                }
                const Outcome result = run(arguments);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                if (csv) {
                    EXPECT_TRUE(read("out.csv") == expected(c.expectedName + ".csv"));
                }
                if (json) {
                    EXPECT_TRUE(read("out.json") == expected(c.expectedName + ".json"));
                }
                fs::remove(path("out.csv"));
                fs::remove(path("out.json"));
            }
        }
    }
}

// The TLM report of --all (alone, beside a table, sorted) shows the record the store's report
// shows.
TEST_F(ArchiveOutputsTest, TheReportOfARunWithoutStoreShowsTheStoresRecord) {
    for (const bool sort : {false, true}) {
        std::vector<std::string> stored = smallArchive();
        stored.insert(stored.end(), {"--tlm", "store.tlm", "--record", "3"});
        if (sort) {
            stored.push_back("--sort");
        }
        const Outcome reference = run(stored);
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const std::string report = read("store.tlm");
        for (const std::vector<std::string>& outputs :
             std::vector<std::vector<std::string>>{{}, {"--csv", "out.csv"}, {"--json", "-"}}) {
            std::vector<std::string> arguments = stored;
            arguments.push_back("--all");
            arguments.insert(arguments.end(), outputs.begin(), outputs.end());
            std::replace(arguments.begin(), arguments.end(), std::string("store.tlm"),
                         std::string("all.tlm"));
            SCOPED_TRACE((sort ? "--sort " : "") + std::to_string(outputs.size()) + " outputs");
            const Outcome result = run(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(read("all.tlm") == report);
        }
    }
    // A report of no record would pass as well if every report were that one.
    std::vector<std::string> other = smallArchive();
    other.insert(other.end(), {"--tlm", "other.tlm", "--record", "4"});
    ASSERT_EQ(run(other).exitCode, 0);
    EXPECT_FALSE(read("other.tlm") == read("store.tlm"));
}

// A text as the CSV table writes a field: quoted when it holds ";", a quote or a line break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) {
        return text;
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c == '"' ? "\"\"" : std::string(1, c);
    }
    return field + "\"";
}

// A JSON string's characters back as the Latin-1 bytes they were read from.
std::string latin1(const std::string& utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            bytes.push_back(static_cast<char>((c & 0x03) << 6 |
                                              (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(c));
        }
    }
    return bytes;
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    return lines;
}

// The table with --rx-column: the table of the window with the JSON lines' "rx" in a column
// after "time", as a text field.
std::string tableWithReceiveTimes(const std::string& table, const std::string& jsonLines) {
    const std::vector<std::string> rows = splitLines(table, "\r\n");
    const std::vector<std::string> objects = splitLines(jsonLines, "\n");
    EXPECT_EQ(rows.size(), objects.size() + 1);
    std::string result = "time;rx;" + rows.at(0).substr(5) + "\r\n";
    for (size_t i = 0; i < objects.size() && i + 1 < rows.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(objects[i]);
        const std::string time = csvField(latin1(object["rtc"])) + ";";
        const std::string& row = rows[i + 1];
        EXPECT_EQ(row.substr(0, time.size()), time);
        result += time + csvField(latin1(object["rx"])) + ";" + row.substr(time.size()) + "\r\n";
    }
    return result;
}

TEST_F(ArchiveOutputsTest, TheReceiveTimeColumnHoldsWhatJsonCallsRx) {
    for (const std::string name : {"all", "sorted-deduped"}) {
        const std::string withTimes =
            tableWithReceiveTimes(expected(name + ".csv"), expected(name + ".json"));
        ASSERT_NE(withTimes.find("\"2020-12-18 \"\"14;03\"\";05.1 UTC\";"), std::string::npos);
        for (const bool all : {true, false}) {
            SCOPED_TRACE(name + (all ? " with --all" : " without --all"));
            std::vector<std::string> arguments = smallArchive();
            arguments.insert(arguments.end(), {"--rx-column", "--csv", "out.csv"});
            if (name == "sorted-deduped") {
                arguments.insert(arguments.end(), {"--sort", "--dedupe"});
            }
            if (all) {
                arguments.push_back("--all");
            }
            const Outcome result = run(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(read("out.csv") == withTimes);
        }
    }
}

// Beacons first..first+count-1 as the live feed logs them, the first without its timestamp
// frame when `stampFirst` is false: it takes the receive time of the file before.
std::string dailyLog(int first, int count, bool stampFirst) {
    std::string log;
    for (int index = first; index < first + count; ++index) {
        if (index != first || stampFirst) {
            log += timestampFrame(synthetic::receiveTime(index));
        }
        log += synthetic::beaconFrame(synthetic::payload(index));
    }
    return log;
}

// Lines formatted by the reading threads (all of them, or those inside the time bounds) and
// lines formatted by the writer from sorted records: the archive runs in time order, so all
// must be the same bytes. Files of several batches each, and beacons that take the receive time
// of the file before at a file's start.
TEST_F(ArchiveOutputsTest, EveryWayOfFormattingWritesTheSameLines) {
    const int sizes[] = {7000, 1, 5000, 3};
    int first = 0;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        file("day-" + std::to_string(k) + ".kss", dailyLog(first, sizes[k], k % 2 == 0));
        first += sizes[k];
    }
    const std::vector<std::string> inputs = {"day-3.kss", "day-1.kss", "day-0.kss", "day-2.kss"};
    const std::vector<std::vector<std::string>> ways = {
        {},
        {"--since", "2000-01-01"},
        {"--sort"},
        {"--dedupe"},
    };
    std::string firstCsv;
    std::string firstJson;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.empty() ? "as read" : way.front());
        std::vector<std::string> arguments = inputs;
        arguments.insert(arguments.end(), way.begin(), way.end());
        arguments.insert(arguments.end(),
                         {"--all", "--rx-column", "--csv", "out.csv", "--json", "out.json"});
        const Outcome result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        if (firstCsv.empty()) {
            firstCsv = read("out.csv");
            firstJson = read("out.json");
            EXPECT_EQ(lineCount(firstCsv), first + 1);
            EXPECT_EQ(lineCount(firstJson), first);
            // The first beacon of day-1.kss takes the last receive time of day-0.kss.
            std::istringstream json(firstJson);
            std::string line;
            for (int n = 0; n <= 7000; ++n) {
                std::getline(json, line);
            }
            EXPECT_EQ(nlohmann::json::parse(line)["rx"], synthetic::receiveTime(6999));
            continue;
        }
        EXPECT_TRUE(read("out.csv") == firstCsv);
        EXPECT_TRUE(read("out.json") == firstJson);
    }
}

} // namespace
} // namespace kavetra::test
