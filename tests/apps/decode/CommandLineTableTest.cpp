// The command-line contract of kavetra-decode as one table: for each command line its exit
// status, the first line on standard error and the files it leaves behind. Every run starts
// from the same folder of inputs, whose contents no run may change.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/RecordStore.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace kavetra::test {
namespace {

namespace fs = std::filesystem;

// One row of the table. An empty firstErrorLine, as in the Quiet row, means the first line of
// standard error must be empty. The created set lists only what the run itself adds, because the
// test adds the inputs, the folder and the link on its own.
struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    // In this table 0 is success, 1 a file that could not be read or written, 2 a command line
    // that was refused, and 3 a run whose store filled up.
    int exitCode;
    // Only the first line of standard error is compared, so later lines are not checked. For
    // example, a summary after the warning in NoBeaconInAFile is not checked.
    std::string firstErrorLine;
    // Files found afterwards besides the inputs.
    std::set<std::string> created;
    // Default-constructed, so rows that need no redirection or environment can leave it out.
    RunSetting setting{};
};

// Lets GoogleTest print a case by its name alone when a test fails, rather than as the raw bytes
// of the struct.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

// Each helper below fills one part of a RunSetting and leaves the rest at their defaults, so a row
// states only what it changes.
RunSetting withEnvironment(std::string environment) {
    RunSetting setting;
    setting.environment = std::move(environment);
    return setting;
}
// The input defaults to a redirection from /dev/null. StandardInputFromAPipe passes an empty input
// so that no redirection takes the place of the pipe its prefix sets up.
RunSetting withPrefix(std::string prefix, std::string input = "</dev/null") {
    RunSetting setting;
    setting.prefix = std::move(prefix);
    setting.input = std::move(input);
    return setting;
}
RunSetting withInput(std::string input) {
    RunSetting setting;
    setting.input = std::move(input);
    return setting;
}
RunSetting withOutput(std::string output) {
    RunSetting setting;
    setting.output = std::move(output);
    return setting;
}

// The shared middle of every overwrite message. The option and its path come first, as typed, then
// this text, then the input as it was named. So the link case ends in ./pass.txt even though it
// writes to link.txt.
const std::string replaceInput = ": the output would replace the input file ";

// Worked counts: day.kss holds 3 records and pass.txt holds 2, so Summary reports 2 files and 5
// frames, and --record 9 is refused. big.kss holds the store's capacity plus 2, so FullStore
// leaves 2 beacons unstored while --all reads all 10002. The ulimit rows cap file size in the
// shell and ignore SIGXFSZ, so a write fails with File too large instead of killing the process.
// Afterwards old.csv must still hold its old bytes.
const CommandCase commandCases[] = {
    // Never write over an input, whatever the spelling.
    {"OutputOntoInput",
     {"pass.txt", "--csv", "pass.txt"},
     2,
     "kavetra-decode: --csv pass.txt" + replaceInput + "pass.txt",
     {}},
    {"OutputOntoInputOtherSpelling",
     {"pass.txt", "--json", "sub/../pass.txt"},
     2,
     "kavetra-decode: --json sub/../pass.txt" + replaceInput + "pass.txt",
     {}},
    {"OutputOntoInputThroughLink",
     {"./pass.txt", "--tlm", "link.txt"},
     2,
     "kavetra-decode: --tlm link.txt" + replaceInput + "./pass.txt",
     {}},
    {"StandardOutputOntoInput",
     {"pass.txt"},
     2,
     "kavetra-decode: standard output" + replaceInput + "pass.txt",
     {},
     withOutput(">>pass.txt")},
    {"TwoOutputsToStandardOutput",
     {"day.kss", "--csv", "-", "--json", "-"},
     2,
     "kavetra-decode: --csv - and --json -: only one output can go to standard output",
     {}},
    {"TwoOutputsToOneFile",
     {"day.kss", "--csv", "out.txt", "--tlm", "./out.txt"},
     2,
     "kavetra-decode: --tlm ./out.txt: the same file as --csv out.txt",
     {}},
    {"ReceiveTimeColumnWithoutATable",
     {"day.kss", "--rx-column", "--json", "out.json"},
     2,
     "kavetra-decode: --rx-column: no CSV table is written (--csv PATH writes one)",
     {}},

    // --record: checked before any output exists.
    {"RecordBeyondTheRecordsRead",
     {"day.kss", "--csv", "out.csv", "--tlm", "out.tlm", "--record", "9"},
     2,
     "kavetra-decode: --record 9: only 3 records were read; no output was written",
     {}},
    {"RecordZero",
     {"day.kss", "--tlm", "-", "--record", "0"},
     2,
     "kavetra-decode: --record 0: must be 1 or more",
     {}},
    {"RecordNegative",
     {"day.kss", "--tlm", "-", "--record", "-3"},
     2,
     "kavetra-decode: --record -3: must be 1 or more",
     {}},
    {"RecordNotANumber",
     {"day.kss", "--tlm", "-", "--record", "x"},
     2,
     "kavetra-decode: --record x: not a whole number",
     {}},
    {"RecordNotWhole",
     {"day.kss", "--tlm", "-", "--record", "2.5"},
     2,
     "kavetra-decode: --record 2.5: not a whole number",
     {}},
    {"RecordBeyondTheStore",
     {"day.kss", "--tlm", "-", "--record", "10001"},
     2,
     "kavetra-decode: --record 10001: must be 10000 or less (the store holds no more records)",
     {}},
    {"RecordWithoutReport",
     {"--record", "2", "day.kss"},
     2,
     "kavetra-decode: --record requires --tlm",
     {}},

    // Inputs.
    {"MissingFile",
     {"day.kss", "nothere.kss", "--csv", "out.csv"},
     1,
     "kavetra-decode: nothere.kss: No such file or directory",
     {}},
    {"MissingFileOfUnknownExtension",
     {"nothere.dat"},
     1,
     "kavetra-decode: nothere.dat: No such file or directory",
     {}},
    {"Directory", {"sub", "--csv", "out.csv"}, 1, "kavetra-decode: sub: Is a directory", {}},
    {"UnknownExtension",
     {"pass.log"},
     2,
     "kavetra-decode: pass.log: unknown extension (use .kss, .csv or .txt, or --format)",
     {}},
    {"NoInput",
     {"--csv", "out.csv"},
     2,
     "kavetra-decode: no input file (FILE - reads standard input)",
     {}},
    {"StandardInput",
     {"-", "--format", "kiss", "--json", "out.json"},
     0,
     "kavetra-decode: 1 file, 3 frames, 3 records (0 cut short), 0 not stored",
     {"out.json"},
     withInput("<day.kss")},
    {"StandardInputFromAPipe",
     {"--format", "kiss", "-", "--json", "out.json"},
     0,
     "kavetra-decode: 1 file, 3 frames, 3 records (0 cut short), 0 not stored",
     {"out.json"},
     withPrefix("cat day.kss |", "")},
    {"StandardInputWithoutFormat",
     {"-"},
     2,
     "kavetra-decode: -: standard input needs --format (it has no extension)",
     {}},
    {"StandardInputTwice",
     {"--format", "kiss", "-", "-"},
     2,
     "kavetra-decode: -: standard input can be read only once",
     {}},

    // Options.
    {"UnknownOption",
     {"--unknown", "day.kss"},
     2,
     "kavetra-decode: The following argument was not expected: --unknown",
     {}},
    {"UnknownFormat",
     {"--format", "binary", "day.kss"},
     2,
     "kavetra-decode: --format: binary not in {kiss,satnogs,text}",
     {}},
    {"OutputOptionWithoutPath",
     {"day.kss", "--csv"},
     2,
     "kavetra-decode: --csv: 1 required PATH missing",
     {}},

    // What a run says.
    {"Summary",
     {"day.kss", "pass.txt", "--csv", "out.csv"},
     0,
     "kavetra-decode: 2 files, 5 frames, 5 records (0 cut short), 0 not stored",
     {"out.csv"}},
    {"Quiet", {"day.kss", "--quiet", "--csv", "out.csv"}, 0, "", {"out.csv"}},
    {"NoBeaconInAFile",
     {"empty.kss", "--csv", "out.csv"},
     0,
     "kavetra-decode: warning: empty.kss: no beacon found (a file of another satellite, or of "
     "another format?)",
     {"out.csv"}},
    {"UnavailableLocale",
     {"day.kss", "--csv", "out.csv"},
     0,
     "kavetra-decode: warning: the locale xx_XX.UTF-8 is not available; numbers are written "
     "with a decimal point",
     {"out.csv"},
     withEnvironment("LC_ALL=xx_XX.UTF-8")},
    {"QuietKeepsErrors",
     {"--quiet", "bad.txt", "--csv", "out.csv"},
     1,
     "kavetra-decode: bad.txt: The following error occured: Error # 3: The file ends inside a "
     "block.",
     {"out.csv"}},
    {"FullStore",
     {"big.kss", "--csv", "out.csv"},
     3,
     "kavetra-decode: the store is full (10000 records): 2 beacons were not stored (--all "
     "writes every record)",
     {"out.csv"}},
    {"FullStoreQuiet",
     {"-q", "big.kss", "--csv", "out.csv"},
     3,
     "kavetra-decode: the store is full (10000 records): 2 beacons were not stored (--all "
     "writes every record)",
     {"out.csv"}},

    // Archives.
    {"AllHasNoStoreLimit",
     {"big.kss", "--all", "--csv", "out.csv"},
     0,
     "kavetra-decode: 1 file, 10002 frames, 10002 records (0 cut short), 0 not stored",
     {"out.csv"}},
    {"AllRecordBeyondTheRecordsRead",
     {"day.kss", "--all", "--csv", "out.csv", "--tlm", "out.tlm", "--record", "10001"},
     2,
     "kavetra-decode: --record 10001: only 3 records were read; no output was written",
     {}},
    {"AllRecordTooLarge",
     {"day.kss", "--all", "--tlm", "-", "--record", "99999999999999999999"},
     2,
     "kavetra-decode: --record 99999999999999999999: too large",
     {}},
    {"SinceNotATime",
     {"day.kss", "--since", "2026-12-01 12:00"},
     2,
     "kavetra-decode: --since 2026-12-01 12:00: not a time (use 2026-12-01, 2026-12-01T12:00 or "
     "2026-12-01T12:00:05, UTC)",
     {}},
    {"UntilNotADate",
     {"day.kss", "--until", "2026-02-30"},
     2,
     "kavetra-decode: --until 2026-02-30: not a time (use 2026-12-01, 2026-12-01T12:00 or "
     "2026-12-01T12:00:05, UTC)",
     {}},
    {"DedupeSecondsNotANumber",
     {"day.kss", "--dedupe=ten"},
     2,
     "kavetra-decode: --dedupe=ten: not a whole number of seconds",
     {}},
    {"DedupeSecondsNegative",
     {"day.kss", "--dedupe=-5"},
     2,
     "kavetra-decode: --dedupe=-5: must be 0 or more",
     {}},
    // A bare --dedupe takes no value: the next word is a file.
    {"BareDedupe",
     {"--dedupe", "60", "day.kss"},
     1,
     "kavetra-decode: 60: No such file or directory",
     {}},
    {"SeveralOutputsThrownAway",
     {"day.kss", "--csv", "/dev/null", "--json", "/dev/null", "--diag", "/dev/null"},
     0,
     "kavetra-decode: 1 file, 3 frames, 3 records (0 cut short), 0 not stored",
     {}},
    {"AllOutputFailsPartWay",
     {"day.kss", "pass.txt", "--all", "--csv", "old.csv", "--json", "new.json"},
     1,
     "kavetra-decode: old.csv: File too large",
     {},
     withPrefix("ulimit -f 1; trap '' XFSZ;")},
    // A sorted run writes records that come in order as they come: a failure part way through
    // them is the same failure, whether a record comes out of order afterwards (the blocks,
    // which have no receive time) or not.
    {"SortedOutputFailsWhileInOrder",
     {"big.kss", "--all", "--sort", "--csv", "out.csv"},
     1,
     "kavetra-decode: out.csv: File too large",
     {},
     withPrefix("ulimit -f 100; trap '' XFSZ;")},
    {"SortedOutputFailsThenOutOfOrder",
     {"big.kss", "pass.txt", "--all", "--sort", "--csv", "out.csv"},
     1,
     "kavetra-decode: out.csv: File too large",
     {},
     withPrefix("ulimit -f 100; trap '' XFSZ;")},

    // Outputs that cannot be written leave nothing half-written behind.
    {"MissingOutputFolder",
     {"day.kss", "--csv", "nodir/out.csv"},
     1,
     "kavetra-decode: nodir/out.csv: No such file or directory",
     {}},
    {"OutputIsAFolder", {"day.kss", "--json", "sub"}, 1, "kavetra-decode: sub: Is a directory", {}},
    {"OutputFailsPartWay",
     {"day.kss", "pass.txt", "--csv", "old.csv"},
     1,
     "kavetra-decode: old.csv: File too large",
     {},
     withPrefix("ulimit -f 1; trap '' XFSZ;")},
    {"StandardOutputFull",
     {"day.kss"},
     1,
     "kavetra-decode: standard output: No space left on device",
     {},
     withOutput(">/dev/full")},
};

// Each case works in the folder CliFixture provides. The map that inputs() returns is both written
// out before the run and compared byte for byte with what the run left.
class CommandLineTable : public CliFixture, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The inputs every case starts from, by name and contents.
    std::map<std::string, std::string> inputs() const {
        // The inputs have distinct roles. pass.log has the same kind of content as pass.txt but an
        // unknown extension. bad.txt is a text dump that fails to parse. empty.kss yields no
        // beacon. old.csv is an existing file that a failing output must not damage.
        return {
            {"day.kss", synthetic::kissLog(3)},
            {"pass.txt", synthetic::textDump(2)},
            {"pass.log", synthetic::textDump(1)},
            {"bad.txt", "AIS:\r\nBoot count: 1\r\n"},
            {"empty.kss", ""},
            {"old.csv", "old\r\n"},
        };
    }
};

// Builds the same folder for every row and runs the command. It then checks the exit status, the
// first error line, exactly which files exist, and that no input changed.
TEST_P(CommandLineTable, ExitStatusMessageAndFilesLeft) {
    const CommandCase& c = GetParam();
    std::map<std::string, std::string> before = inputs();
    for (const auto& [name, bytes] : before) {
        file(name, bytes);
    }
    // The sub folder serves the directory rows and must exist for sub/../pass.txt to resolve to
    // pass.txt. link.txt is a relative link, so it points at the pass.txt inside the folder.
    fs::create_directory(m_folder / "sub");
    fs::create_symlink("pass.txt", m_folder / "link.txt");
    // Directories are listed with a trailing slash, so the folder is expected as sub/.
    std::set<std::string> expected = {"link.txt", "sub/"};
    // big.kss holds storeCapacity + 2 frames, so it is built only for rows that name it. Adding it
    // to before also checks that the run leaves it unchanged.
    if (c.arguments.end() != std::find(c.arguments.begin(), c.arguments.end(), "big.kss")) {
        before["big.kss"] = synthetic::kissLog(RecordStore::storeCapacity + 2);
        file("big.kss", before["big.kss"]);
    }
    // The expected listing is the link, the folder, every input, and what the row says the run
    // creates. Anything else, such as a half-written output, fails the listing check.
    for (const auto& [name, bytes] : before) {
        expected.insert(name);
    }
    expected.insert(c.created.begin(), c.created.end());

    // The outcome holds the exit status and both output streams of the run.
    const Outcome result = run(c.arguments, c.setting);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.firstErrorLine(), c.firstErrorLine) << result.err;
    EXPECT_EQ(filesLeft(), expected);
    for (const auto& [name, bytes] : before) {
        EXPECT_EQ(read(name), bytes) << name << " was changed";
    }
    // A refused command line must also leave standard output empty, so no partial table is ever
    // emitted before the refusal.
    if (c.exitCode == 2) {
        EXPECT_EQ(result.out, "") << "a usage error writes nothing";
    }
}

// Row names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavetra::test
