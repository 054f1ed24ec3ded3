// The progress line of a long run, seen where users see it: on a terminal (a pseudo-terminal
// here) it updates itself and is cleared at the end; on a pipe, and with --quiet, it is never
// written. The run is made long by an input that pauses, as a slow pipe does.

#include "apps/decode/ProgressLine.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <regex>
#include <thread>

namespace kavetra::test {
namespace {

using ProgressLineTest = CliFixture;

enum class Stderr { Terminal, Pipe };

struct Seen {
    int exitCode = -1;
    std::string err;
};

// Writes all of `bytes` to fd; false when the reader has gone.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// kavetra-decode reading from a pipe that delivers `first`, pauses for 2.5 s (longer than a run
// says nothing for) and then delivers `second`; what it writes to standard error, read from a
// pseudo-terminal or a pipe.
Seen runWithPause(const std::string& first, const std::string& second, Stderr where,
                  std::vector<std::string> arguments) {
    std::signal(SIGPIPE, SIG_IGN);
    arguments.insert(arguments.begin(), {"kavetra-decode", "--all", "--format", "kiss", "-"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int feed[2];
    int errPipe[2];
    if (::pipe(feed) != 0 || ::pipe(errPipe) != 0) {
        return {};
    }
    int terminal = -1;
    const pid_t pid =
        where == Stderr::Terminal ? ::forkpty(&terminal, nullptr, nullptr, nullptr) : ::fork();
    if (pid == 0) {
        ::dup2(feed[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        if (where == Stderr::Pipe) {
            ::dup2(errPipe[1], STDERR_FILENO);
        }
        for (int fd : {feed[0], feed[1], errPipe[0], errPipe[1], null}) {
            ::close(fd);
        }
        ::setenv("LC_ALL", "C", 1);
        ::execv(KAVETRA_DECODE_PATH, argv.data());
        ::_exit(127);
    }
    ::close(feed[0]);
    ::close(errPipe[1]);
    if (where == Stderr::Terminal) {
        ::close(errPipe[0]);
    }
    std::thread writer([&] {
        if (writeAll(feed[1], first)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            writeAll(feed[1], second);
        }
        ::close(feed[1]);
    });
    Seen seen;
    const int from = where == Stderr::Terminal ? terminal : errPipe[0];
    char buffer[4096];
    while (pid > 0) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A pseudo-terminal ends with EIO once the program and its descendants have closed it.
        if (got <= 0) {
            break;
        }
        seen.err.append(buffer, static_cast<size_t>(got));
    }
    ::close(from);
    writer.join();
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        seen.exitCode = WEXITSTATUS(status);
    }
    return seen;
}

TEST_F(ProgressLineTest, ShownOnATerminalOnlyAndClearedAtTheEnd) {
    const std::string first = synthetic::kissLog(5000);
    const std::string second = synthetic::kissLog(1000);
    const std::string summary =
        "kavetra-decode: 1 file, 6000 frames, 6000 records (0 cut short), 0 not stored";
    const std::string clear = "\r\x1b[K";

    struct Case {
        const char* name;
        Stderr where;
        bool quiet;
    };
    const Case cases[] = {
        {"terminal", Stderr::Terminal, false},
        {"terminal, --quiet", Stderr::Terminal, true},
        {"pipe", Stderr::Pipe, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--csv", path("out.csv")};
        if (c.quiet) {
            arguments.push_back("--quiet");
        }
        const Seen seen = runWithPause(first, second, c.where, arguments);
        EXPECT_EQ(seen.exitCode, 0) << seen.err;
        EXPECT_EQ(lineCount(read("out.csv")), 6001);
        if (c.quiet) {
            EXPECT_EQ(seen.err, "");
            continue;
        }
        if (c.where == Stderr::Pipe) {
            EXPECT_EQ(seen.err, summary + "\n");
            continue;
        }
        // The line is rewritten in place (no line break of its own), several times, and counts
        // what was read so far of the one input, whose size a pipe does not tell: no time left.
        const std::regex shown(
            "\r\x1b\\[Kkavetra-decode: 0 of 1 files, [0-9]+ beacons, [0-9]+ MB/s\r");
        const auto updates = std::distance(
            std::sregex_iterator(seen.err.begin(), seen.err.end(), shown), std::sregex_iterator());
        EXPECT_GE(updates, 2) << seen.err;
        // Cleared before the summary, which the terminal ends with CR LF.
        const std::string end = clear + summary + "\r\n";
        ASSERT_GE(seen.err.size(), end.size());
        EXPECT_EQ(seen.err.substr(seen.err.size() - end.size()), end) << seen.err;
    }
}

TEST(ProgressLineText, CountsRateAndTimeLeft) {
    struct Case {
        size_t filesDone;
        long long beacons;
        std::uint64_t bytesDone;
        std::optional<std::uint64_t> total;
        double seconds;
        std::string text;
    };
    const Case cases[] = {
        {12, 120000, 300'000'000, 1'000'000'000, 2.0,
         "12 of 100 files, 120000 beacons, 150 MB/s, 0:05 left"},
        {0, 0, 0, 1'000'000'000, 1.0, "0 of 100 files, 0 beacons, 0 MB/s"},
        {99, 5, 1'000'000, 9'001'000'000, 1.0, "99 of 100 files, 5 beacons, 1 MB/s, 2:30:00 left"},
        {1, 7, 2'500'000, std::nullopt, 1.0, "1 of 100 files, 7 beacons, 3 MB/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            cli::ProgressLine::text(c.filesDone, 100, c.beacons, c.bytesDone, c.total, c.seconds),
            c.text);
    }
}

} // namespace
} // namespace kavetra::test
