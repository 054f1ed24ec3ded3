// The command-line contract of kavetra-decode, tested from outside: outputs, exit codes and
// messages of the real program.

#include "SyntheticBeacons.h"
#include "export/CsvExport.h"
#include "export/TlmReport.h"
#include "sources/FileBytes.h"
#include "sources/KissLogReader.h"
#include "sources/KissLogWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

class KavetraDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = fs::temp_directory_path() /
                   ("kavetra-cli-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = m_folder / name;
        EXPECT_EQ(writeFileBytes(path, bytes), "");
        return path.string();
    }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    std::string read(const std::string& name) const {
        return readFileBytes(m_folder / name).value_or("<missing>");
    }

    Outcome run(const std::vector<std::string>& arguments,
                const std::string& environment = "LC_ALL=C") {
        // GCC 12 warns falsely about `" " + quoted(...)`, so the command is built by appends.
        std::string command = environment;
        const auto append = [&command](std::string_view prefix, const std::string& word) {
            command.append(prefix);
            command.append(quoted(word));
        };
        append(" ", KAVETRA_DECODE_PATH);
        for (const std::string& argument : arguments) {
            append(" ", argument);
        }
        const fs::path out = m_folder / "stdout";
        const fs::path err = m_folder / "stderr";
        append(" >", out.string());
        append(" 2>", err.string());
        command.append(" </dev/null");
        const int status = std::system(command.c_str());
        Outcome result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFileBytes(out).value_or("");
        result.err = readFileBytes(err).value_or("");
        return result;
    }

    fs::path m_folder;
};

long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

std::string textDumpBlock(int bootCount) {
    return "AIS:\r\nBoot count: " + std::to_string(bootCount) + "\r\nUnique MSSI: 1\r\nx\r\n" +
           std::string(16, '\r') + "\r\n";
}

TEST_F(KavetraDecodeTest, ReadsFilesInPathOrderWithTheReceiveTimeCarriedOver) {
    // b.kss starts with a beacon before any timestamp frame: it takes the last receive time of
    // a.kss, which is read first although it is named last.
    const std::string first = timestampFrame("2020-12-18 10:00:00.001 UTC") +
                              synthetic::beaconFrame(synthetic::payload(0));
    const std::string second = synthetic::beaconFrame(synthetic::payload(1));
    const std::string b = file("b.kss", second);
    const std::string a = file("a.KSS", first);

    const Outcome result = run({b, a, "--json", path("out.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::vector<nlohmann::json> lines;
    std::istringstream json(read("out.json"));
    for (std::string line; std::getline(json, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["record"], 1);
    EXPECT_EQ(lines[0]["values"][1], 1200); // beacon 0 of a.KSS first
    EXPECT_EQ(lines[1]["values"][1], 1201);
    EXPECT_EQ(lines[1]["rx"], "2020-12-18 10:00:00.001 UTC");
    EXPECT_EQ(lines[0]["flags"], "00111111");
    EXPECT_EQ(lines[0]["values"].size(), 35u);
}

TEST_F(KavetraDecodeTest, OutputsMatchTheWritersOfTheWindow) {
    const std::string log = file("day.kss", synthetic::kissLog(3));
    const Outcome result = run({log, "--csv", path("out.csv"), "--tlm", path("out.tlm"), "--record",
                                "2", "--diag", path("out.diag")});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    ASSERT_TRUE(readKissLogFile(log, context).ok());
    RecordViewTexts view = RecordViewTexts::initial();
    view.showValues(store.recordAt(2), ".");

    EXPECT_EQ(read("out.csv"), csvExportText(store, "."));
    EXPECT_EQ(read("out.tlm"), tlmReportText(view));
    EXPECT_EQ(read("out.diag"), diagnostics.text());
}

TEST_F(KavetraDecodeTest, DashWritesToStandardOutput) {
    const std::string log = file("day.kss", synthetic::kissLog(1));
    const Outcome result = run({log, "--diag", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 10), "28\r\n93\r\n00");
}

TEST_F(KavetraDecodeTest, AnEmptyStoreStillWritesEveryOutput) {
    const std::string empty = file("empty.kss", "");
    const Outcome result =
        run({empty, "--csv", path("o.csv"), "--tlm", path("o.tlm"), "--json", path("o.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lineCount(read("o.csv")), 1);
    EXPECT_EQ(read("o.tlm"), tlmReportText(RecordViewTexts::initial()));
    EXPECT_EQ(read("o.json"), "");
}

TEST_F(KavetraDecodeTest, FormatOptionOverridesTheExtension) {
    const std::string dump = file("dump.log", textDumpBlock(7));
    Outcome result = run({dump, "--json", "-"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("dump.log"), std::string::npos) << result.err;

    result = run({"--format", "text", dump, "--json", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["values"][14], 7);
}

TEST_F(KavetraDecodeTest, UsageErrorsExitWithTwo) {
    const std::string log = file("day.kss", synthetic::kissLog(1));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--format", "binary", log},
        {"--record", "2", log},
        {"--tlm", "-", "--record", "0", log},
        {"--tlm", "-", "--record", "x", log},
        {"--unknown", log},
        {log, "--tlm", "-", "--record", "5"}, // only one record was read
    };
    for (const auto& arguments : cases) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_FALSE(result.err.empty());
    }
}

TEST_F(KavetraDecodeTest, HelpAndVersion) {
    Outcome result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--format", "--csv", "--tlm", "--record", "--json", "--diag"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    result = run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("kavetra-decode"), std::string::npos);
}

TEST_F(KavetraDecodeTest, AnUnreadableFileStopsTheReadingButOutputsAreWritten) {
    const std::string a = file("a.kss", synthetic::kissLog(2));
    const std::string c = file("c.kss", synthetic::kissLog(3));
    const Outcome result = run({a, path("b.kss"), c, "--json", path("out.json")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("b.kss"), std::string::npos) << result.err;
    const std::string json = read("out.json");
    EXPECT_EQ(lineCount(json), 2); // c.kss was not read
}

TEST_F(KavetraDecodeTest, ATextDumpFailureIsReportedAndLaterFilesAreRead) {
    const std::string bad = file("a.txt", "AIS:\r\nBoot count: 1\r\n");
    const std::string good = file("b.txt", textDumpBlock(2));
    const Outcome result = run({bad, good, "--json", path("out.json")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("a.txt"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Error # 3"), std::string::npos) << result.err;
    const std::string json = read("out.json");
    EXPECT_EQ(lineCount(json), 2); // unfinished block and b.txt
}

TEST_F(KavetraDecodeTest, AFullStoreSaysHowManyWereNotStored) {
    const std::string log = file("big.kss", synthetic::kissLog(RecordStore::storeCapacity + 5));
    const std::string dump = file("more.txt", textDumpBlock(1) + textDumpBlock(2));
    const Outcome result = run({log, dump, "--csv", path("out.csv")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("5 beacons"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("2 blocks"), std::string::npos) << result.err;
    const std::string csv = read("out.csv");
    EXPECT_EQ(lineCount(csv), RecordStore::storeCapacity + 1);
}

TEST_F(KavetraDecodeTest, EightBitTextsBecomeUnicodeInJson) {
    // A SatNOGS line whose time field holds Latin-1 bytes.
    const std::string csv = file("x.csv", "2020-12-18 10:00:0\xB5|0102\n");
    const Outcome result = run({csv, "--json", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["rx"], "2020-12-18 10:00:0\u00B5 UTC");
}

TEST_F(KavetraDecodeTest, NumbersUseTheLocalesDecimalSeparator) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    std::setlocale(LC_NUMERIC, "C");
    const std::string log = file("day.kss", synthetic::kissLog(1));
    const Outcome result = run({log, "--csv", "-"}, "LC_ALL=de_DE.UTF-8");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(";1200,00;"), std::string::npos);
}

TEST(Examples, CommittedFilesMatchTheGenerator) {
    for (const auto& example : synthetic::exampleFiles()) {
        EXPECT_EQ(readFileBytes(fs::path(KAVETRA_EXAMPLES) / example.name), example.bytes)
            << example.name << " is out of date: run kavetra-make-examples examples";
    }
}

} // namespace
} // namespace kavetra
