/*
 * Tests the diagnostic log: lines and hex dumps are appended with CRLF endings, an optional byte
 * limit given at construction or through setLimit bounds what text returns, and droppedBytes
 * counts what was trimmed. A limit of zero keeps nothing and turns keepsLines false.
 */
#include "core/telemetry/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

// Each line costs its length plus two bytes, so "93" takes 4; the expected texts and byte counts
// below rest on this.
std::string lines(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& line : texts) {
        text += line + "\r\n";
    }
    return text;
}

TEST(DiagnosticLog, KeepsEverythingUnlessItsOwnerSaysOtherwise) {
    DiagnosticLog log;
    EXPECT_TRUE(log.keepsLines());
    log.appendLine("93");
    // Each byte becomes two upper-case hex digits, the zero byte included, which the explicit
    // length keeps in the string.
    log.appendHexDumpLine(std::string("\x00\x0A\xFF\xC0", 4));
    log.appendHexDumpLine("");
    EXPECT_EQ(log.text(), lines({"93", "000AFFC0", ""}));
    EXPECT_EQ(log.droppedBytes(), 0u);
}

TEST(DiagnosticLog, AnOwnerMayKeepNothing) {
    DiagnosticLog log(0);
    EXPECT_FALSE(log.keepsLines());
    log.appendLine("93");
    log.appendHexDumpLine("abc");
    EXPECT_EQ(log.text(), "");

    DiagnosticLog later;
    later.appendLine("28");
    later.setLimit(0);
    EXPECT_EQ(later.text(), "");
    EXPECT_FALSE(later.keepsLines());
}

// A capped log keeps the newest whole lines that fit; a newest line longer than the cap keeps
// its newest bytes. Trimming is lazy, but what the owner reads is always within the cap.
TEST(DiagnosticLog, ACappedLogKeepsTheNewestLines) {
    struct Case {
        const char* name;
        size_t limit;
        std::vector<std::string> appended;
        std::string kept;
    };
    // Traced: "93" and "28" take 8 bytes, so a limit of 7 drops the older line; "abcdef\r\n" takes
    // 8, so a limit of 4 keeps its last four bytes "ef\r\n".
    const std::vector<Case> cases = {
        {"everything fits", 100, {"93", "28"}, lines({"93", "28"})},
        {"exactly the limit", 8, {"93", "28"}, lines({"93", "28"})},
        {"oldest line dropped", 7, {"93", "28"}, lines({"28"})},
        {"a line is dropped whole", 9, {"12345", "28", "93"}, lines({"28", "93"})},
        {"newest line longer than the limit", 4, {"1", "abcdef"}, "ef\r\n"},
        {"newest line ending exactly", 5, {"1", "abcdef", "xyz"}, lines({"xyz"})},
    };
    for (const Case& c : cases) {
        DiagnosticLog log(c.limit);
        for (const std::string& line : c.appended) {
            log.appendLine(line);
        }
        EXPECT_EQ(log.text(), c.kept) << c.name;
        // Every appended byte is either kept or counted as dropped.
        EXPECT_EQ(log.droppedBytes(), lines(c.appended).size() - c.kept.size()) << c.name;
    }
}

TEST(DiagnosticLog, AStationLogStaysNearItsCapForMonths) {
    const size_t limit = 8u << 20;
    DiagnosticLog log(limit);
    const std::string payload(90, '\x5A');
    std::uint64_t appended = 0;
    for (int i = 0; i < 200000; ++i) {
        log.appendLine("93");
        log.appendHexDumpLine(payload);
        // "93\r\n" is 4 bytes; 90 bytes dumped as 180 hex digits plus CRLF are 182.
        appended += 4 + 182;
    }
    const std::string& text = log.text();
    EXPECT_LE(text.size(), limit);
    // Trimming removes whole lines from the front, so the kept text stays within a line pair of
    // the cap and still starts on a "93" line.
    EXPECT_GT(text.size(), limit - 200);
    EXPECT_EQ(text.substr(0, 4), "93\r\n");
    EXPECT_EQ(text.size() + log.droppedBytes(), appended);
}

TEST(DiagnosticLog, LoweringTheLimitTrimsAtOnce) {
    DiagnosticLog log;
    log.appendLine("first");
    log.appendLine("second");
    log.setLimit(8);
    EXPECT_EQ(log.text(), lines({"second"}));
    // Raising the limit does not bring back what the earlier trim removed.
    log.setLimit(DiagnosticLog::unlimited);
    log.appendLine("third");
    EXPECT_EQ(log.text(), lines({"second", "third"}));
}

} // namespace
} // namespace kavetra
