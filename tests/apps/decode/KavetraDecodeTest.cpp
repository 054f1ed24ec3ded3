// What kavetra-decode writes, tested from outside on the real program: outputs that match the
// window's writers, the reading order, the formats of standard input and output.

#include "core/export/CsvExport.h"
#include "core/export/TlmReport.h"
#include "core/kiss/KissLogWriter.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ChannelTable.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <csignal>
#include <sstream>
#include <sys/stat.h>

namespace kavetra::test {
namespace {

namespace fs = std::filesystem;

using KavetraDecodeTest = CliFixture;

// Builds one complete text dump block whose boot count is the given number.
// FormatOptionOverridesTheExtension reads that count back from values[14]. A block that stops
// after the boot count line counts as unfinished, as
// ATextDumpFailureIsReportedAndLaterFilesAreRead shows.
std::string textDumpBlock(int bootCount) {
    return "AIS:\r\nBoot count: " + std::to_string(bootCount) + "\r\nUnique MSSI: 1\r\nx\r\n" +
           std::string(16, '\r') + "\r\n";
}

// Expected last line of standard error, where frames and records are equal. For example,
// summaryLine(2, 2) gives "kavetra-decode: 2 files, 2 frames, 2 records (0 cut short), 0 not
// stored\n". In the first test that count of 2 frames comes from three frames, so the timestamp
// frame is not counted.
std::string summaryLine(int files, int records) {
    return "kavetra-decode: " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
           std::to_string(records) + " frames, " + std::to_string(records) +
           " records (0 cut short), 0 not stored\n";
}

TEST_F(KavetraDecodeTest, ReadsFilesInPathOrderWithTheReceiveTimeCarriedOver) {
    // b.kss starts with a beacon before any timestamp frame: it takes the last receive time of
    // a.kss, which is read first although it is named last.
    const std::string first = timestampFrame("2020-12-18 10:00:00.001 UTC") +
                              synthetic::beaconFrame(synthetic::payload(0));
    const std::string second = synthetic::beaconFrame(synthetic::payload(1));
    const std::string b = file("b.kss", second);
    // The upper-case extension is still taken as a KISS log, since the run succeeds and a.KSS's
    // beacon is the first record.
    const std::string a = file("a.KSS", first);

    // The JSON output holds one object per line, which is why it is parsed line by line below.
    const Outcome result = run({b, a, "--json", path("out.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, summaryLine(2, 2));

    std::vector<nlohmann::json> lines;
    std::istringstream json(read("out.json"));
    for (std::string line; std::getline(json, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    // Two lines for three frames: the timestamp frame makes no record of its own.
    ASSERT_EQ(lines.size(), 2u);
    // Records are numbered from 1.
    EXPECT_EQ(lines[0]["record"], 1);
    // values[1] follows the payload index, so payload(0) gives 1200 and payload(1) gives 1201.
    EXPECT_EQ(lines[0]["values"][1], 1200); // beacon 0 of a.KSS first
    EXPECT_EQ(lines[1]["values"][1], 1201);
    // The second record, from b.kss, has no timestamp of its own and carries a.KSS's receive time.
    EXPECT_EQ(lines[1]["rx"], "2020-12-18 10:00:00.001 UTC");
    EXPECT_EQ(lines[0]["flags"], "00111111");
    EXPECT_EQ(lines[0]["values"].size(), 35u);
}

TEST_F(KavetraDecodeTest, OutputsMatchTheWritersOfTheWindow) {
    const std::string log = file("day.kss", synthetic::kissLog(3));
    // --record 2 chooses the record that the TLM report describes.
    const Outcome result = run({log, "--csv", path("out.csv"), "--tlm", path("out.tlm"), "--record",
                                "2", "--diag", path("out.diag")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Every output is named, so nothing goes to standard output.
    EXPECT_EQ(result.out, "");

    // The same log is read again with the library reader to build the expected bytes of each
    // output.
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    ASSERT_TRUE(readKissLogFile(log, context).ok());
    RecordViewTexts view = RecordViewTexts::initial();
    // The report of --record 2 matches store.recordAt(2), so the option and recordAt count records
    // the same way. "." is the decimal separator that the run uses in the C locale.
    view.showValues(store.recordAt(2), ".");

    EXPECT_EQ(read("out.csv"), csvExportText(store, "."));
    EXPECT_EQ(read("out.tlm"), tlmReportText(view));
    EXPECT_EQ(read("out.diag"), diagnostics.text());
}

TEST_F(KavetraDecodeTest, WithoutAnOutputOptionTheCsvGoesToStandardOutput) {
    const std::string log = file("day.kss", synthetic::kissLog(2));
    const Outcome result = run({log});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The CSV header begins with the time column and is separated by semicolons.
    EXPECT_EQ(result.out.substr(0, 16), "time;Boot Count;");
    // One header line plus two records.
    EXPECT_EQ(lineCount(result.out), 3);
    // A run without output options creates no file next to its input.
    EXPECT_EQ(filesLeft(), std::set<std::string>{"day.kss"});
}

TEST_F(KavetraDecodeTest, DashWritesToStandardOutput) {
    const std::string log = file("day.kss", synthetic::kissLog(1));
    const Outcome result = run({log, "--diag", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // --diag - takes standard output, so the output starts with diagnostic text rather than with
    // the "time;" header of the CSV.
    EXPECT_EQ(result.out.substr(0, 10), "28\r\n93\r\n00");
}

TEST_F(KavetraDecodeTest, StandardInputFeedsTheReport) {
    file("day.kss", synthetic::kissLog(3));
    RunSetting setting;
    setting.input = "<day.kss";
    // "-" reads standard input, which has no extension to choose the format from, so --format is
    // given.
    const Outcome result = run({"--format", "kiss", "-", "--tlm", "-", "--record", "3"}, setting);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Record 3 is the third beacon, payload(2), so its Packets RX value is 1202.
    EXPECT_NE(result.out.find("Packets RX               1202"), std::string::npos) << result.out;
}

TEST_F(KavetraDecodeTest, AnEmptyStoreStillWritesEveryOutput) {
    const std::string empty = file("empty.kss", "");
    const Outcome result =
        run({empty, "--csv", path("o.csv"), "--tlm", path("o.tlm"), "--json", path("o.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the header line is written.
    EXPECT_EQ(lineCount(read("o.csv")), 1);
    // With no records, the report is that of the initial view.
    EXPECT_EQ(read("o.tlm"), tlmReportText(RecordViewTexts::initial()));
    // No records means no JSON lines, but the file still exists.
    EXPECT_EQ(read("o.json"), "");
}

TEST_F(KavetraDecodeTest, AReportOfANamedRecordNeedsRecords) {
    const std::string empty = file("empty.kss", "");
    // --quiet keeps the summary away, so the error is the first line of standard error.
    const Outcome result = run({"--quiet", empty, "--tlm", path("o.tlm"), "--record", "1"});
    // Exit code 2 here means that no output was written at all.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.firstErrorLine(),
              "kavetra-decode: --record 1: no records were read; no output was written");
    // The check fails before any output file is created.
    EXPECT_FALSE(fs::exists(path("o.tlm")));
}

TEST_F(KavetraDecodeTest, FormatOptionOverridesTheExtension) {
    const std::string dump = file("dump.log", textDumpBlock(7));
    // A .log extension names no known format, so the run stops with exit code 2 and names the
    // file.
    Outcome result = run({dump, "--json", "-"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("dump.log"), std::string::npos) << result.err;

    result = run({"--format", "text", dump, "--json", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The single JSON line parses as one document, and its boot count of 7 lands in values[14].
    EXPECT_EQ(nlohmann::json::parse(result.out)["values"][14], 7);
}

TEST_F(KavetraDecodeTest, HelpAndVersion) {
    Outcome result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const char* text :
         {"--format", "--csv", "--tlm", "--record", "--json", "--diag", "--quiet",
          "--list-channels", "goes to standard output", "  0  ", "  1  ", "  2  ", "  3  ", "--all",
          "--sort", "--dedupe [=SECONDS]", "--since TIME", "--until TIME"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    for (const char* option : {"--version", "-v"}) {
        result = run({option});
        EXPECT_EQ(result.exitCode, 0) << option;
        // rfind with position 0 only matches at the start, so this checks for the prefix.
        EXPECT_EQ(result.out.rfind("kavetra-decode ", 0), 0u) << option << ": " << result.out;
    }
}

TEST_F(KavetraDecodeTest, ListChannelsNamesEveryCsvColumn) {
    const Outcome result = run({"--list-channels"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    // The header names five tab-separated columns.
    EXPECT_EQ(line, "index\tpanel\tcaption\tunit\tkey");
    int index = 0;
    while (std::getline(lines, line)) {
        const ChannelInfo& info = ChannelTable::channel(index);
        EXPECT_EQ(line.rfind(std::to_string(index) + "\t", 0), 0u) << line;
        // The leading tab skips the index and panel columns, so the panel is checked only by the
        // spot checks below.
        std::string columns(1, '\t');
        columns.append(info.caption).append("\t").append(info.unit).append("\t");
        columns.append(channelKey(index)).append("\n");
        // The appended "\n" anchors the key at the end of the line.
        EXPECT_NE((line + "\n").find(columns), std::string::npos) << line;
        ++index;
    }
    // One line per channel, with no extra and no missing line.
    EXPECT_EQ(index, channelCount);
    // An empty unit leaves two tabs next to each other.
    EXPECT_NE(result.out.find("0\tCOM\tBoot Count\t\tcom_boot_count\n"), std::string::npos);
    EXPECT_NE(result.out.find("7\tEPS\tUptime\ts\teps_uptime\n"), std::string::npos);
    // Channel 21 has "-" as its panel.
    EXPECT_NE(result.out.find("21\t-\tPV Power\t\teps_pv_power_2\n"), std::string::npos);
}

TEST_F(KavetraDecodeTest, ATextDumpFailureIsReportedAndLaterFilesAreRead) {
    // The block stops after its boot count line.
    const std::string bad = file("a.txt", "AIS:\r\nBoot count: 1\r\n");
    const std::string good = file("b.txt", textDumpBlock(2));
    const Outcome result = run({bad, good, "--json", path("out.json")});
    // Exit code 1: one file failed, but the run went on.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("a.txt: The following error occured: Error # 3: "), std::string::npos)
        << result.err;
    const std::string json = read("out.json");
    // The unfinished block still gives a record, followed by the one block of b.txt.
    EXPECT_EQ(lineCount(json), 2); // unfinished block and b.txt
}

TEST_F(KavetraDecodeTest, AFullStoreSaysHowManyWereNotStored) {
    // Five beacons more than the store holds.
    const std::string log = file("big.kss", synthetic::kissLog(RecordStore::storeCapacity + 5));
    const std::string dump = file("more.txt", textDumpBlock(1) + textDumpBlock(2));
    const Outcome result = run({log, dump, "--csv", path("out.csv")});
    // Exit code 3 reports records that were not stored.
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(result.firstErrorLine(),
              "kavetra-decode: the store is full (10000 records): 5 beacons and 2 blocks were "
              "not stored (--all writes every record)");
    // The summary counts both kinds together: 5 beacons + 2 blocks = 7.
    EXPECT_NE(result.err.find(", 7 not stored"), std::string::npos) << result.err;
    // The header plus a full store.
    EXPECT_EQ(lineCount(read("out.csv")), RecordStore::storeCapacity + 1);
}

TEST_F(KavetraDecodeTest, EightBitTextsBecomeUnicodeInJson) {
    // A SatNOGS line whose time field holds Latin-1 bytes.
    const std::string csv = file("x.csv", "2020-12-18 10:00:0\xB5|0102\n");
    const Outcome result = run({csv, "--json", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The byte becomes U+00B5, and " UTC" is appended to the receive time.
    EXPECT_EQ(nlohmann::json::parse(result.out)["rx"], "2020-12-18 10:00:0\u00B5 UTC");
}

TEST_F(KavetraDecodeTest, NumbersUseTheLocalesDecimalSeparator) {
    // ./test.sh makes sure that the locale exists.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing: run the tests through ./test.sh";
    // The test process itself goes back to the C locale. The locale reaches the program only
    // through its environment.
    std::setlocale(LC_NUMERIC, "C");
    const std::string log = file("day.kss", synthetic::kissLog(1));
    RunSetting german;
    german.environment = "LC_ALL=de_DE.UTF-8";
    const Outcome result = run({log, "--csv", "-"}, german);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // In the German locale, 1200 is written with a comma and two decimals.
    EXPECT_NE(result.out.find(";1200,00;"), std::string::npos);
    // A missing or unusable locale would show up as a warning on standard error.
    EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
}

// Outputs are replaced whole: a link keeps pointing at its file, a replaced file keeps its
// permissions, and a FIFO is written into rather than replaced.
TEST_F(KavetraDecodeTest, OutputsAreReplacedInPlace) {
    const std::string log = file("day.kss", synthetic::kissLog(2));
    file("data/real.csv", "old\r\n");
    // The link target is relative, so it resolves from link.csv's own folder.
    fs::create_symlink("data/real.csv", m_folder / "link.csv");
    // An unusual mode, so that keeping it can be told apart from a default mode.
    ASSERT_EQ(::chmod(path("data/real.csv").c_str(), 0640), 0);

    Outcome result = run({"day.kss", "--csv", "link.csv"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(path("link.csv")));
    // The header and two records reach the file behind the link.
    EXPECT_EQ(lineCount(read("data/real.csv")), 3);
    struct stat info {};
    ASSERT_EQ(::stat(path("data/real.csv").c_str(), &info), 0);
    // Masking with 07777 compares the permission bits, including setuid, setgid and sticky, and
    // ignores the file type.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    RunSetting setting;
    // A reader must hold the FIFO open, or opening it for writing would block.
    setting.prefix = "cat out.fifo > got.csv &";
    // Waits for cat, so got.csv is complete before it is read.
    setting.suffix = "wait";
    result = run({"day.kss", "--csv", "out.fifo"}, setting);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_fifo(path("out.fifo")));
    EXPECT_EQ(read("got.csv"), read("data/real.csv"));
    // No temporary file is left beside the outputs, and out.fifo is still there.
    EXPECT_EQ(filesLeft(), (std::set<std::string>{"data/", "data/real.csv", "day.kss", "got.csv",
                                                  "link.csv", "out.fifo"}));
}

TEST(Examples, CommittedFilesMatchTheGenerator) {
    for (const auto& example : synthetic::exampleFiles()) {
        // Compares the bytes of each committed example with what the generator makes now.
        EXPECT_EQ(readFileBytes(fs::path(KAVETRA_EXAMPLES) / example.name), example.bytes)
            << example.name << " is out of date: run kavetra-make-examples examples";
    }
}

TEST_F(KavetraDecodeTest, AFifoIsReadAsAStream) {
    file("day.kss", synthetic::kissLog(3));
    ASSERT_EQ(::mkfifo(path("live.kss").c_str(), 0600), 0);
    RunSetting setting;
    // The FIFO is fed in the background while the program reads it.
    setting.prefix = "cat day.kss > live.kss &";
    setting.suffix = "wait";
    const Outcome result = run({"live.kss", "--json", "out.json"}, setting);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The summary is the same as for a regular file of three beacons.
    EXPECT_EQ(result.err, summaryLine(1, 3));
    EXPECT_EQ(lineCount(read("out.json")), 3);
}

// An input that never ends (a device, a pipe that nobody closes) is read in bounded memory
// until the run is stopped: under a limit of 300 MB of address space, growing with the input
// would end in an out-of-memory failure within the second instead. Nothing is left behind. (A
// sanitized build cannot start under such a limit; it still shows that the run goes on.)
TEST_F(KavetraDecodeTest, AnEndlessInputRunsInBoundedMemoryUntilStopped) {
    struct Endless {
        std::vector<std::string> arguments;
        std::string input;
        // Shell words that feed standard input.
        std::string feed;
    };
    // Beacons without end: the store fills up, and every later one is counted, not kept.
    std::string beaconLine = synthetic::satnogsCsv(1);
    // Drops the trailing newline, since yes adds its own.
    beaconLine.pop_back();
    const Endless cases[] = {
        {{"--format", "kiss", "/dev/zero"}, "</dev/null", ""},
        {{"--format", "satnogs", "/dev/zero"}, "</dev/null", ""},
        {{"--format", "text", "/dev/zero"}, "</dev/null", ""},
        {{"--format", "kiss", "-"}, "</dev/zero", ""},
        {{"--format", "kiss", "/dev/zero", "--diag", "out.diag"}, "</dev/null", ""},
        {{"--format", "satnogs", "-", "--json", "out.json"},
         "",
         "yes " + shellQuoted(beaconLine) + " |"},
        // Without a store: every beacon is written as it comes, into several outputs at once,
        // whose temporary files all go when the run is stopped.
        {{"--all", "--format", "kiss", "/dev/zero", "--diag", "out.diag"}, "</dev/null", ""},
        {{"--all", "--format", "satnogs", "-", "--json", "out.json", "--diag", "out.diag"},
         "",
         "yes " + shellQuoted(beaconLine) + " |"},
    };
#ifdef KAVETRA_DECODE_SANITIZED
    // No limit in a sanitized build.
    const std::string addressSpaceLimit;
#else
    // ulimit -v counts kilobytes, so 300000 is about 300 MB.
    const std::string addressSpaceLimit = "ulimit -v 300000; ";
#endif
    for (const Endless& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // Every case also writes a CSV, so a temporary CSV file must go too.
        arguments.insert(arguments.end(), {"--csv", "out.csv"});
        // A background job of a script ignores SIGINT, so the run is stopped with SIGTERM.
        RunSetting setting;
        setting.prefix = addressSpaceLimit + c.feed;
        // The program runs as a background job, is sent SIGTERM after a second, and wait returns
        // its status.
        setting.input = c.input + " & job=$!; sleep 1; kill -TERM $job; wait $job 2>/dev/null";
        const Outcome result = run(arguments, setting);
        // A job killed by a signal reports 128 plus the signal number: 143 for SIGTERM on Linux.
        EXPECT_EQ(result.exitCode, 128 + SIGTERM) << ::testing::PrintToString(c.arguments) << '\n'
                                                  << result.err;
        // A stopped run writes no summary and no error.
        EXPECT_EQ(result.err, "") << ::testing::PrintToString(c.arguments);
        // Not even a partial out.csv remains.
        EXPECT_EQ(filesLeft(), std::set<std::string>{}) << ::testing::PrintToString(c.arguments);
    }
}

} // namespace
} // namespace kavetra::test
