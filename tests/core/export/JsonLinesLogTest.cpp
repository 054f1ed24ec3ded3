#include "core/export/JsonLinesLog.h"

#include "core/io/FileBytes.h"
#include "core/telemetry/DailyLogNames.h"
#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-12-13 23:59:59 UTC and one second later, the next day.
const system_clock::time_point lateEvening{std::chrono::seconds(1797206399)};
const system_clock::time_point afterMidnight = lateEvening + std::chrono::seconds(1);

std::string contentOf(const fs::path& path) {
    return readFileBytes(path).value_or("<missing>");
}

TEST(JsonLinesLog, EachLineIsInItsDaysFileAtOnce) {
    test::ScratchFolder folder;
    JsonLinesLog log(folder.path());
    EXPECT_EQ(dailyJsonLogName(lateEvening), "2026-12-13_kavetra.jsonl");

    EXPECT_TRUE(log.append("{\"record\":1}\n", lateEvening).written);
    // Readable before any sync or close: tail -f sees each line as it comes.
    EXPECT_EQ(contentOf(folder.path() / "2026-12-13_kavetra.jsonl"), "{\"record\":1}\n");
    const JsonLogResult next = log.append("{\"record\":2}\n", afterMidnight);
    EXPECT_TRUE(next.written);
    EXPECT_EQ(next.path, (folder.path() / "2026-12-14_kavetra.jsonl").string());
    EXPECT_EQ(contentOf(folder.path() / "2026-12-14_kavetra.jsonl"), "{\"record\":2}\n");
    EXPECT_TRUE(log.sync().written);

    // An existing log is appended to, never replaced.
    JsonLinesLog again(folder.path());
    EXPECT_TRUE(again.append("{\"record\":3}\n", afterMidnight).written);
    EXPECT_EQ(contentOf(folder.path() / "2026-12-14_kavetra.jsonl"),
              "{\"record\":2}\n{\"record\":3}\n");
}

// logrotate renames the file and then asks for a reopen: later lines go to a new file of the
// old name, earlier ones stay in the renamed one.
TEST(JsonLinesLog, ReopenAfterARenameStartsANewFile) {
    test::ScratchFolder folder;
    JsonLinesLog log(folder.path());
    const fs::path current = folder.path() / "2026-12-13_kavetra.jsonl";
    ASSERT_TRUE(log.append("a\n", lateEvening).written);
    fs::rename(current, folder.path() / "rotated.jsonl");
    ASSERT_TRUE(log.append("b\n", lateEvening).written); // still the open, renamed file
    log.reopen();
    ASSERT_TRUE(log.append("c\n", lateEvening).written);
    EXPECT_EQ(contentOf(folder.path() / "rotated.jsonl"), "a\nb\n");
    EXPECT_EQ(contentOf(current), "c\n");
}

// A folder that is missing or a regular file: the system's reason is given, the lines wait and
// are written in order, each into its own day's file, once the folder is there.
TEST(JsonLinesLog, LinesWaitForAFailingFolderAndFollowInOrder) {
    struct Case {
        const char* name;
        bool regularFile;
        const char* reason;
    };
    for (const Case& c : {Case{"missing", false, "No such file or directory"},
                          Case{"regular file", true, "Not a directory"}}) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder scratch;
        const fs::path folder = scratch.path() / "logs";
        if (c.regularFile) {
            writeFileBytes(folder, "x");
        }
        JsonLinesLog log(folder);
        const JsonLogResult first = log.append("1\n", lateEvening);
        EXPECT_FALSE(first.written);
        EXPECT_EQ(first.reason, c.reason);
        EXPECT_EQ(first.path, (folder / "2026-12-13_kavetra.jsonl").string());
        EXPECT_FALSE(log.append("2\n", afterMidnight).written);
        EXPECT_FALSE(log.retry().written);
        EXPECT_EQ(log.waitingCount(), 2u);

        fs::remove(folder);
        fs::create_directory(folder);
        EXPECT_TRUE(log.retry().written);
        EXPECT_EQ(log.waitingCount(), 0u);
        EXPECT_TRUE(log.append("3\n", afterMidnight).written);
        EXPECT_EQ(contentOf(folder / "2026-12-13_kavetra.jsonl"), "1\n");
        EXPECT_EQ(contentOf(folder / "2026-12-14_kavetra.jsonl"), "2\n3\n");
    }
}

// The JSON log alone fails (its folder, or its day's file, while a KISS log beside it would be
// fine), then works again: the next new line, with no retry() before it, comes after the lines
// that waited, all in the one day's file in the order they were handed in.
TEST(JsonLinesLog, AfterARepairTheNextLineFollowsTheWaitingOnesWithoutARetry) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        std::function<void(const fs::path&)> repair;
    } cases[] = {
        {"folder missing", [](const fs::path& folder) { fs::remove_all(folder); },
         [](const fs::path& folder) { fs::create_directory(folder); }},
        {"day's file a folder",
         [](const fs::path& folder) { fs::create_directory(folder / "2026-12-13_kavetra.jsonl"); },
         [](const fs::path& folder) { fs::remove(folder / "2026-12-13_kavetra.jsonl"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder scratch;
        const fs::path folder = scratch.path() / "logs";
        fs::create_directory(folder);
        JsonLinesLog log(folder);
        c.breakIt(folder);
        EXPECT_FALSE(log.append("1\n", lateEvening).written);
        EXPECT_FALSE(log.append("2\n", lateEvening).written);
        EXPECT_EQ(log.waitingCount(), 2u);
        c.repair(folder);
        const JsonLogResult third = log.append("3\n", lateEvening);
        EXPECT_TRUE(third.written) << third.reason;
        EXPECT_EQ(log.waitingCount(), 0u);
        EXPECT_TRUE(log.append("4\n", lateEvening).written);
        EXPECT_EQ(contentOf(folder / "2026-12-13_kavetra.jsonl"), "1\n2\n3\n4\n");
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
}

// `rm -rf` of the log folder between two reads: the next line fails at once (no line goes into
// the removed file), the lines wait, and at a stop they are saved elsewhere, in order.
TEST(JsonLinesLog, AFolderRemovedAfterASyncIsNoticedAtTheNextLine) {
    test::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "logs";
    fs::create_directory(folder);
    JsonLinesLog log(folder);
    ASSERT_TRUE(log.append("1\n", lateEvening).written);
    ASSERT_TRUE(log.sync().written);
    fs::remove_all(folder);
    const JsonLogResult second = log.append("2\n", lateEvening);
    EXPECT_FALSE(second.written);
    EXPECT_EQ(second.reason, "No such file or directory");
    EXPECT_FALSE(log.append("3\n", afterMidnight).written);
    EXPECT_EQ(log.waitingCount(), 2u);

    const JsonLogResult nowhere = log.writeWaitingTo(scratch.path() / "nowhere" / "saved.jsonl");
    EXPECT_FALSE(nowhere.written);
    EXPECT_EQ(nowhere.reason, "No such file or directory");
    EXPECT_EQ(log.waitingCount(), 2u);
    const JsonLogResult saved = log.writeWaitingTo(scratch.path() / "saved.jsonl");
    EXPECT_TRUE(saved.written) << saved.reason;
    EXPECT_EQ(log.waitingCount(), 0u);
    EXPECT_EQ(contentOf(scratch.path() / "saved.jsonl"), "2\n3\n");
}

TEST(JsonLinesLog, AFullDiskLeavesNoHalfLineAndAtMostTheLimitWaits) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    test::ScratchFolder scratch;
    // The day's file is a link to a device that is always full.
    fs::create_symlink("/dev/full", scratch.path() / "2026-12-13_kavetra.jsonl");
    JsonLinesLog log(scratch.path());
    const JsonLogResult full = log.append("0\n", lateEvening);
    EXPECT_FALSE(full.written);
    EXPECT_EQ(full.reason, "No space left on device");
    for (size_t i = 1; i <= JsonLinesLog::waitingLimit + 4; ++i) {
        log.append(std::to_string(i) + "\n", lateEvening);
    }
    EXPECT_EQ(log.waitingCount(), JsonLinesLog::waitingLimit);
    EXPECT_EQ(log.droppedCount(), 5);

    fs::remove(scratch.path() / "2026-12-13_kavetra.jsonl");
    ASSERT_TRUE(log.retry().written);
    const std::string written = contentOf(scratch.path() / "2026-12-13_kavetra.jsonl");
    // The oldest five left; the rest in order.
    std::string expected;
    for (size_t i = 5; i <= JsonLinesLog::waitingLimit + 4; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_TRUE(written == expected) << written.substr(0, 40);
}

} // namespace
} // namespace kavetra
