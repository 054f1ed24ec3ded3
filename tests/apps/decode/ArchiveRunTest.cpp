// kavetra-decode --all over whole archives, run as users run it: the same lines as runs of one
// store each, bounded memory on an endless-looking stream, sorting through temporary files
// that are never left behind, and the copies in a real SatNOGS export.

#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/telemetry/RecordStore.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavetra::test {
namespace {

namespace fs = std::filesystem;

using ArchiveRunTest = CliFixture;

// Beacons first..first+count-1 as the live feed logs them; without the first timestamp frame
// when `stampFirst` is false, so that the first beacon takes the receive time left by the file
// read before.
std::string dailyLog(int first, int count, bool stampFirst = true) {
    std::string log;
    for (int index = first; index < first + count; ++index) {
        if (index != first || stampFirst) {
            log += timestampFrame(synthetic::receiveTime(index));
        }
        log += synthetic::beaconFrame(synthetic::payload(index));
    }
    return log;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ArchiveRunTest, AllGivesTheLinesOfStoreSizedRunsConcatenated) {
    const int sizes[] = {RecordStore::storeCapacity, RecordStore::storeCapacity, 4321};
    std::string expectedCsv;
    std::string expectedDiag;
    int first = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string name = "day-" + std::to_string(k) + ".kss";
        file(name, dailyLog(first, sizes[k], k != 1));
        first += sizes[k];
        const Outcome one = run({name, "--csv", "one.csv", "--diag", "one.diag"});
        ASSERT_EQ(one.exitCode, 0) << one.err;
        const std::string csv = read("one.csv");
        expectedCsv += k == 0 ? csv : csv.substr(csv.find("\r\n") + 2);
        expectedDiag += read("one.diag");
    }
    // Record 10002 is the second of day-1.kss.
    ASSERT_EQ(run({"day-1.kss", "--tlm", "one.tlm", "--record", "2"}).exitCode, 0);

    const Outcome all =
        run({"day-2.kss", "day-0.kss", "day-1.kss", "--all", "--csv", "all.csv", "--diag",
             "all.diag", "--json", "all.json", "--tlm", "all.tlm", "--record", "10002"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.err, "kavetra-decode: 3 files, 24321 frames, 24321 records (0 cut short), 0 "
                       "not stored\n");
    EXPECT_TRUE(read("all.csv") == expectedCsv);
    EXPECT_TRUE(read("all.diag") == expectedDiag);
    EXPECT_EQ(read("all.tlm"), read("one.tlm"));

    const std::vector<std::string> json = linesOf(read("all.json"));
    ASSERT_EQ(json.size(), 24321u);
    // Numbered on across files; the first beacon of day-1.kss, which has no timestamp frame
    // before it, takes the receive time that day-0.kss left, although the files are read at
    // the same time.
    const nlohmann::json last = nlohmann::json::parse(json[9999]);
    const nlohmann::json carried = nlohmann::json::parse(json[10000]);
    EXPECT_EQ(last["record"], 10000);
    EXPECT_EQ(carried["record"], 10001);
    EXPECT_EQ(carried["rx"], synthetic::receiveTime(9999));
    EXPECT_EQ(carried["values"][1], 1200 + 10000);
    EXPECT_EQ(nlohmann::json::parse(json.back())["record"], 24321);
}

// The peak memory of a process that is still running (0 once it has ended).
long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// A long log and many short ones after it: the threads that read the short ones ahead must not
// take all the room that the long one, being written, still needs (a run that hangs ends
// here with the status of timeout, 124).
TEST_F(ArchiveRunTest, ManySmallFilesAfterALargeOneDoNotStallTheRun) {
    file("a-long.kss", dailyLog(0, 30000));
    for (int k = 0; k < 60; ++k) {
        file("b-" + std::to_string(100 + k) + ".kss", dailyLog(30000 + k, 1));
    }
    RunSetting setting;
    setting.environment = "LC_ALL=C timeout 120";
    for (const char* output : {"--csv", "--json"}) {
        SCOPED_TRACE(output);
        std::vector<std::string> arguments = {"--all", output, "out"};
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            if (entry.path().extension() == ".kss") {
                arguments.push_back(entry.path().filename().string());
            }
        }
        const Outcome result = run(arguments, setting);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(lineCount(read("out")), std::string(output) == "--csv" ? 30061 : 30060);
    }
}

struct StreamRun {
    int exitCode = -1;
    std::string err;
    long peakKilobytes = 0;
};

// kavetra-decode reading `repeats` times the chunk from a pipe, its peak memory sampled while it
// runs.
StreamRun runOnStream(const std::string& chunk, int repeats, std::vector<std::string> arguments,
                      const std::string& errPath) {
    std::signal(SIGPIPE, SIG_IGN);
    arguments.insert(arguments.begin(), {"kavetra-decode", "--all", "--format", "kiss", "-"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int feed[2];
    if (::pipe(feed) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(feed[0], STDIN_FILENO);
        ::close(feed[0]);
        ::close(feed[1]);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execv(KAVETRA_DECODE_PATH, argv.data());
        ::_exit(127);
    }
    ::close(feed[0]);
    std::thread writer([&] {
        for (int i = 0; i < repeats; ++i) {
            std::string_view bytes = chunk;
            while (!bytes.empty()) {
                const ssize_t written = ::write(feed[1], bytes.data(), bytes.size());
                if (written <= 0) {
                    ::close(feed[1]);
                    return;
                }
                bytes.remove_prefix(static_cast<size_t>(written));
            }
        }
        ::close(feed[1]);
    });
    StreamRun result;
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        result.peakKilobytes = std::max(result.peakKilobytes, peakKilobytes(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    result.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readFileBytes(errPath).value_or("");
    return result;
}

// Millions of beacons through a pipe, which cannot be looked at twice: memory stays bounded,
// sampled while the run goes on, whether every record is written or most are left out as
// copies.
TEST_F(ArchiveRunTest, MillionsOfBeaconsFromAPipeInBoundedMemory) {
#ifdef KAVETRA_DECODE_SANITIZED
    // The sanitizer's own memory makes a bound meaningless, and it is many times slower.
    const int repeats = 20;
#else
    const int repeats = 300;
#endif
    const long beacons = repeats * 10000L;
    const std::string chunk = synthetic::kissLog(10000);
    const std::string errPath = (m_root / "stderr").string();

    const StreamRun every = runOnStream(chunk, repeats,
                                        {"--csv", "/dev/null", "--diag", "/dev/null", "--tlm",
                                         "/dev/null", "--record", std::to_string(beacons - 1)},
                                        errPath);
    EXPECT_EQ(every.exitCode, 0) << every.err;
    EXPECT_EQ(every.err, "kavetra-decode: 1 file, " + std::to_string(beacons) + " frames, " +
                             std::to_string(beacons) + " records (0 cut short), 0 not stored\n");

    // The same 10000 beacons over and over, with their receive times: copies of the first ones.
    const StreamRun copies =
        runOnStream(chunk, repeats, {"--dedupe", "--csv", "/dev/null"}, errPath);
    EXPECT_EQ(copies.exitCode, 0) << copies.err;
    EXPECT_EQ(copies.err, "kavetra-decode: 1 file, " + std::to_string(beacons) +
                              " frames, 10000 records (0 cut short), 0 not stored, " +
                              std::to_string(beacons - 10000) + " duplicates left out\n");

    for (const StreamRun* sampled : {&every, &copies}) {
        EXPECT_GT(sampled->peakKilobytes, 0);
#ifndef KAVETRA_DECODE_SANITIZED
        EXPECT_LE(sampled->peakKilobytes, 32 * 1024) << "peak memory in KiB";
#endif
    }
}

// The synthetic export's lines, newest first.
std::string newestFirst(const std::string& csv) {
    std::vector<std::string> lines = linesOf(csv);
    std::string reversed;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        reversed.append(*line).push_back('\n');
    }
    return reversed;
}

TEST_F(ArchiveRunTest, SortingThroughTemporaryFilesLeavesNothingBehind) {
    const std::string ordered = synthetic::satnogsCsv(40000);
    file("ordered.csv", ordered);
    file("newest.csv", newestFirst(ordered));
    fs::create_directory(m_root / "tmp");
    RunSetting setting;
    setting.environment = "LC_ALL=C TMPDIR=" + shellQuoted((m_root / "tmp").string());

    ASSERT_EQ(run({"--all", "ordered.csv", "--csv", "expected.csv"}).exitCode, 0);
    const Outcome sorted = run({"--all", "--sort", "newest.csv", "--csv", "sorted.csv"}, setting);
    ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
    EXPECT_TRUE(read("sorted.csv") == read("expected.csv"));
    EXPECT_TRUE(fs::is_empty(m_root / "tmp"));

    // The records do go through files: where none can be made, the run fails and writes nothing.
    setting.environment = "LC_ALL=C TMPDIR=" + shellQuoted((m_root / "missing").string());
    const Outcome failed = run({"--all", "--sort", "newest.csv", "--csv", "none.csv"}, setting);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.firstErrorLine(), "kavetra-decode: temporary folder " +
                                           (m_root / "missing").string() +
                                           ": No such file or directory; no output was written");
    EXPECT_FALSE(fs::exists(path("none.csv")));
}

// The export's lines with their times moved on by two seconds, as a second station might
// have received them.
std::string shiftedTwoSeconds(const std::string& csv) {
    std::string shifted;
    for (const std::string& line : linesOf(csv)) {
        const auto time = receiveTimeMilliseconds(line.substr(0, 19) + " UTC");
        EXPECT_TRUE(time.has_value()) << line;
        const auto moved = unixSecondsToDate(time.value_or(0) / 1000 + 2);
        std::string text = moved ? dateTimeText(moved) : "";
        if (text.size() == 10) {
            text += " 00:00:00";
        }
        shifted.append(text).append(line.substr(19)).push_back('\n');
    }
    return shifted;
}

TEST_F(ArchiveRunTest, ARealExportMergedWithAShiftedCopyOfItself) {
    const std::string slice =
        readFileBytes(fs::path(KAVETRA_TEST_DATA) / "satnogs/satnogs-export-44420-slice.csv")
            .value();
    file("station-a.csv", slice);
    file("station-b.csv", shiftedTwoSeconds(slice));
    const std::vector<std::string> lines = linesOf(slice);
    ASSERT_EQ(lines.size(), 30u);
    ASSERT_EQ(lines[9], lines[10]) << "the slice holds one line twice";

    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "with --all" : "without --all");
        std::vector<std::string> arguments = {"station-b.csv", "station-a.csv", "--sort",
                                              "--dedupe",      "--json",        "merged.json"};
        std::vector<std::string> alone = {"station-a.csv", "--sort", "--dedupe", "--json",
                                          "alone.json"};
        if (all) {
            arguments.push_back("--all");
            alone.push_back("--all");
        }
        const Outcome merged = run(arguments);
        ASSERT_EQ(merged.exitCode, 0) << merged.err;
        // Every line of the shifted copy, and the line that the export holds twice.
        EXPECT_EQ(merged.err, "kavetra-decode: 2 files, 60 frames, 29 records (4 cut short), 0 "
                              "not stored, 31 duplicates left out\n");
        ASSERT_EQ(run(alone).exitCode, 0);
        // What is left is the export alone without its repeated line, oldest first.
        EXPECT_EQ(read("merged.json"), read("alone.json"));
        const std::vector<std::string> json = linesOf(read("merged.json"));
        ASSERT_EQ(json.size(), 29u);
        std::string previous;
        for (const std::string& line : json) {
            const std::string rx = nlohmann::json::parse(line)["rx"];
            EXPECT_LE(previous, rx);
            previous = rx;
        }
        // The export's own lines, two seconds earlier, are the ones kept.
        EXPECT_EQ(nlohmann::json::parse(json.back())["rx"], lines.front().substr(0, 19) + " UTC");
    }
}

} // namespace
} // namespace kavetra::test
