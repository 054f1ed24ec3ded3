#include "core/io/AppendFile.h"

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace kavetra {
namespace {

using test::TempFolder;

// Runs `write` under a file size limit of `limit` bytes, so that a write fails part way as on a
// full disk; the limit and SIGXFSZ are restored afterwards.
template <typename Write> int withFileSizeLimit(rlim_t limit, Write&& write) {
    struct rlimit old {};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) {
        return errno;
    }
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int error = write();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return error;
}

// A log line that does not fit leaves no torn part in front of the next attempt, which then
// stands whole after the lines before it.
TEST(AppendFile, AFailedAppendTakesBackWhatGotIn) {
    TempFolder folder;
    const auto file = folder.path() / "log.jsonl";
    auto [log, opened] = openForAppend(file, 0644);
    ASSERT_TRUE(log) << systemErrorText(opened);
    ASSERT_EQ(appendWhole(log.get(), "first\n"), 0);

    const std::string big(100000, 'x');
    const int error = withFileSizeLimit(4096, [&] { return appendWhole(log.get(), big + "\n"); });
    EXPECT_EQ(error, EFBIG) << systemErrorText(error);
    EXPECT_EQ(readFileBytes(file), "first\n");

    ASSERT_EQ(appendWhole(log.get(), big + "\n"), 0);
    EXPECT_EQ(syncWritten(log.get()), 0);
    EXPECT_EQ(readFileBytes(file), "first\n" + big + "\n");
}

TEST(AppendFile, AppendAndSyncWritesThePiecesInOrderOrSaysWhy) {
    TempFolder folder;
    const auto file = folder.path() / "waiting.kss";
    const std::vector<std::string_view> pieces = {"one\n", "two\n", "three\n"};
    ASSERT_EQ(appendAndSync(file, pieces, 0666), 0);
    ASSERT_EQ(appendAndSync(file, std::vector<std::string_view>{"four\n"}, 0666), 0);
    EXPECT_EQ(readFileBytes(file), "one\ntwo\nthree\nfour\n");

    EXPECT_EQ(appendAndSync(folder.path() / "missing" / "log.kss", pieces, 0666), ENOENT);
    EXPECT_EQ(appendAndSync(folder.path(), pieces, 0666), EISDIR);
    // A special file cannot be synced, and needs not be: nothing is kept back from it.
    EXPECT_EQ(appendAndSync("/dev/null", pieces, 0666), 0);
}

} // namespace
} // namespace kavetra
