// --sort, --dedupe, --since and --until as one table over small files: which records come out,
// in which order, and what the summary says was left out. Every case gives the same with --all,
// which writes the records as they come instead of storing them.

#include "core/kiss/Kiss.h"
#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/Conversions.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace kavetra::test {
namespace {

constexpr std::string_view day = "2026-12-01 ";

// Beacon `index` after a text timestamp frame of the 27-character receive time at `time`
// ("12:00:05.000"), on KISS port `port`.
std::string kissBeacon(int index, std::string_view time, unsigned char port = 0) {
    return timestampFrame(std::string(day).append(time).append(" UTC")) +
           synthetic::beaconFrame(synthetic::payload(index), static_cast<unsigned char>(port << 4));
}

// Beacon `index` after a binary timestamp frame of the given milliseconds since 1970.
std::string binaryStampedBeacon(int index, std::uint64_t milliseconds) {
    std::string body(1, static_cast<char>(timestampCommand));
    for (int shift = 56; shift >= 0; shift -= 8) {
        body.push_back(static_cast<char>((milliseconds >> shift) & 0xFF));
    }
    // GCC 12 warns falsely about chains of +, so the frames are built by appends.
    std::string frames(1, static_cast<char>(FEND));
    frames.append(escapeKiss(body)).push_back(static_cast<char>(FEND));
    return frames.append(synthetic::beaconFrame(synthetic::payload(index)));
}

// A SatNOGS line of beacon `index` received at `time` ("12:00:00").
std::string satnogsLine(int index, std::string_view time) {
    std::string line = std::string(day).append(time).append("|0102");
    for (char c : synthetic::payload(index)) {
        line += byteToHex(static_cast<unsigned char>(c));
    }
    return line.append("\n");
}

std::string block(int bootCount) {
    std::string text = "AIS:\r\nBoot count: ";
    text.append(std::to_string(bootCount)).append("\r\nUnique MSSI: 1\r\nx\r\n");
    return text.append(16, '\r').append("\r\n");
}

// 2026-12-01 12:00:00 UTC in milliseconds since 1970.
constexpr std::uint64_t noon = 1796126400000;

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    // The records written, in order: "b<beacon index>@<receive time of day>" or "t<boot count>"
    // for a text dump block.
    std::string records;
    // The end of the summary line.
    std::string summaryEnd;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

const OptionCase optionCases[] = {
    {"NewestFirstAsRead", {"new.csv"}, "b2@12:00:20 b1@12:00:10 b0@12:00:00", "0 not stored"},
    {"NewestFirstSorted",
     {"new.csv", "--sort"},
     "b0@12:00:00 b1@12:00:10 b2@12:00:20",
     "0 not stored"},
    // The same frame in an export and in a station's log (on another KISS port), 5 s and
    // 20 min after.
    {"SameFrameFromTwoFiles",
     {"a.csv", "b.kss", "--dedupe"},
     "b7@12:00:00 b7@12:20:00.000",
     "1 duplicate left out"},
    {"WindowIsStrict",
     {"a.csv", "b.kss", "--dedupe=5"},
     "b7@12:00:00 b7@12:00:05.000 b7@12:20:00.000",
     "0 duplicates left out"},
    {"WindowOfTwentyMinutesIsStrictToo",
     {"a.csv", "b.kss", "--dedupe=1200"},
     "b7@12:00:00 b7@12:20:00.000",
     "1 duplicate left out"},
    {"WiderWindow", {"a.csv", "b.kss", "--dedupe=1201"}, "b7@12:00:00", "2 duplicates left out"},
    // The copy written first lies later in time.
    {"CopyOfALaterRecord", {"copies.csv", "--dedupe"}, "b8@12:00:05", "1 duplicate left out"},
    {"CopyInTimeOrder",
     {"copies.csv", "--dedupe", "--sort"},
     "b8@12:00:00",
     "1 duplicate left out"},
    {"EqualTimesKeepInputOrder",
     {"eq2.csv", "eq1.csv", "--sort"},
     "b6@12:29:59 b3@12:30:00 b4@12:30:00 b5@12:30:00",
     "0 not stored"},
    {"TextDumpBlockRepeated", {"dump.txt", "--dedupe"}, "t1 t2", "1 duplicate left out"},
    // Blocks have no receive time: they sort first.
    {"BlocksSortFirst",
     {"new.csv", "dump.txt", "--sort", "--dedupe"},
     "t1 t2 b0@12:00:00 b1@12:00:10 b2@12:00:20",
     "1 duplicate left out"},
    {"BoundsOnTheExactMillisecond",
     {"ms.kss", "--since", "2026-12-01T12:00", "--until", "2026-12-01T12:01"},
     "b11@12:00:00.000 b14@12:00:00.50 b15@12:00:00.100 b12@12:00:59.999",
     "2 outside the time bounds"},
    // ".50" is 50 ms: before ".100".
    {"MillisecondsAsWritten",
     {"ms.kss", "--sort"},
     "b10@11:59:59.999 b11@12:00:00.000 b14@12:00:00.50 b15@12:00:00.100 b12@12:00:59.999 "
     "b13@12:01:00.0",
     "0 not stored"},
    {"BoundsLeaveOutBlocks",
     {"dump.txt", "new.csv", "--since", "2026-12-01"},
     "b2@12:00:20 b1@12:00:10 b0@12:00:00",
     "3 outside the time bounds"},
    {"UntilExcludesTheDay", {"new.csv", "--until", "2026-12-01"}, "", "3 outside the time bounds"},
    // Bounds come first: a record outside them hides no copy.
    {"BoundsBeforeDedupe",
     {"near.csv", "--dedupe", "--until", "2026-12-01T12:00"},
     "b9@11:59:58",
     "1 outside the time bounds, 0 duplicates left out"},
    {"DedupeWithoutBounds", {"near.csv", "--dedupe"}, "b9@12:00:02", "1 duplicate left out"},
};

class ArchiveOptions : public CliFixture, public ::testing::WithParamInterface<OptionCase> {
protected:
    void writeInputs() {
        file("new.csv",
             satnogsLine(2, "12:00:20") + satnogsLine(1, "12:00:10") + satnogsLine(0, "12:00:00"));
        file("a.csv", satnogsLine(7, "12:00:00"));
        file("b.kss", kissBeacon(7, "12:00:05.000", 1) + kissBeacon(7, "12:20:00.000"));
        file("copies.csv", satnogsLine(8, "12:00:05") + satnogsLine(8, "12:00:00"));
        file("near.csv", satnogsLine(9, "12:00:02") + satnogsLine(9, "11:59:58"));
        file("eq1.csv", satnogsLine(3, "12:30:00") + satnogsLine(4, "12:30:00"));
        file("eq2.csv", satnogsLine(6, "12:29:59") + satnogsLine(5, "12:30:00"));
        file("dump.txt", block(1) + block(2) + block(1));
        file("ms.kss", kissBeacon(10, "11:59:59.999") + kissBeacon(11, "12:00:00.000") +
                           binaryStampedBeacon(14, noon + 50) + kissBeacon(15, "12:00:00.100") +
                           kissBeacon(12, "12:00:59.999") + binaryStampedBeacon(13, noon + 60000));
    }
};

// The records of JSON lines in the form of OptionCase::records; numbered from 1 in order.
std::string recordsOf(const std::string& json) {
    std::string records;
    std::istringstream lines(json);
    long long expectedNumber = 1;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["record"], expectedNumber++);
        const std::string rx = record["rx"];
        const double packets = record["values"][1];
        if (!records.empty()) {
            records += ' ';
        }
        if (rx.empty()) {
            records.append("t").append(std::to_string(static_cast<int>(record["values"][14])));
        } else {
            records.append("b").append(std::to_string(static_cast<int>(packets) - 1200));
            records.append("@").append(rx.substr(day.size(), rx.size() - day.size() - 4));
        }
    }
    return records;
}

TEST_P(ArchiveOptions, RecordsInOrderAndWhatWasLeftOut) {
    const OptionCase& c = GetParam();
    writeInputs();
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "with --all" : "without --all");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--json", "-"});
        if (all) {
            arguments.push_back("--all");
        }
        const Outcome result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(recordsOf(result.out), c.records);
        const std::string summaryEnd = c.summaryEnd + "\n";
        EXPECT_TRUE(result.err.size() >= summaryEnd.size() &&
                    result.err.compare(result.err.size() - summaryEnd.size(), summaryEnd.size(),
                                       summaryEnd) == 0)
            << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveOptions, ::testing::ValuesIn(optionCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavetra::test
