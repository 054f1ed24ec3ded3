#include "core/io/AtomicFile.h"

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

// What the folder holds besides the files the test made: the writer's leftovers.
std::vector<std::string> hiddenFiles(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with(".")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The umask of the test, as a user's session would have it.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(AtomicFile, ReplacesWhatStandsThereAndKeepsItsRights) {
    TempFolder folder;
    const Umask mask(022);
    const fs::path file = folder.path() / "out.csv";
    const fs::path elsewhere = folder.path() / "real.csv";
    struct Case {
        const char* name;
        std::function<void()> before;
        AtomicFile::Options options;
        int error;
        mode_t mode; // of the file written, 0: none
        const fs::path& written;
    };
    const Case cases[] = {
        {"a new file gets the rights of any new file", [] {}, {}, 0, 0644, file},
        {"a private file stays private",
         [&] {
             ASSERT_EQ(writeFileBytes(file, "old"), 0);
             fs::permissions(file, fs::perms(0600));
         },
         {},
         0,
         0600,
         file},
        {"a file wider than the umask stays so",
         [&] {
             ASSERT_EQ(writeFileBytes(file, "old"), 0);
             fs::permissions(file, fs::perms(0664));
         },
         {},
         0,
         0664,
         file},
        {"rights of its own when asked",
         [&] {
             ASSERT_EQ(writeFileBytes(file, "old"), 0);
             fs::permissions(file, fs::perms(0600));
         },
         {.newFileMode = 0640, .keepMode = false},
         0,
         0640,
         file},
        {"a link stays a link and its file is replaced",
         [&] {
             ASSERT_EQ(writeFileBytes(elsewhere, "old"), 0);
             fs::create_symlink("real.csv", file);
         },
         {},
         0,
         0644,
         elsewhere},
        {"a dangling link gets its file",
         [&] { fs::create_symlink("real.csv", file); },
         {},
         0,
         0644,
         elsewhere},
        {"a folder is not replaced", [&] { fs::create_directory(file); }, {}, EISDIR, 0, file},
        {"nor a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {}, ENOTSUP, 0, file},
    };
    // Outputs are replaced without a sync, which swaps the names instead of renaming: both ways
    // must leave the same files behind.
    for (const bool durable : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (durable ? "" : " (without a sync)"));
            fs::remove_all(file);
            fs::remove_all(elsewhere);
            c.before();
            AtomicFile::Options options = c.options;
            options.durable = durable;
            EXPECT_EQ(replaceFile(file, "new content", options), c.error);
            if (c.error != 0) {
                EXPECT_FALSE(fs::is_regular_file(file)) << "what stood there stays";
            } else {
                EXPECT_EQ(readFileBytes(c.written), "new content");
                EXPECT_EQ(modeOf(c.written), c.mode);
                if (c.written != file) {
                    EXPECT_TRUE(fs::is_symlink(file));
                }
            }
            EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(replaceFile(folder.path() / "missing" / "out.csv", "x"), ENOENT);

    // Another name of the old file (a hard link, a reader's open file) keeps the old content.
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "synced" : "without a sync");
        fs::remove_all(file);
        fs::remove_all(elsewhere);
        ASSERT_EQ(writeFileBytes(file, "old"), 0);
        fs::create_hard_link(file, elsewhere);
        EXPECT_EQ(replaceFile(file, "new content", {.durable = durable}), 0);
        EXPECT_EQ(readFileBytes(file), "new content");
        EXPECT_EQ(readFileBytes(elsewhere), "old");
        EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
    }
}

TEST(AtomicFile, AWriteThatFailsOrIsDroppedLeavesTheOldFile) {
    TempFolder folder;
    const fs::path file = folder.path() / "status";
    ASSERT_EQ(writeFileBytes(file, "old"), 0);

    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = replaceFile(file, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, EFBIG) << systemErrorText(error);
    EXPECT_EQ(readFileBytes(file), "old");
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});

    {
        AtomicFile dropped;
        ASSERT_EQ(dropped.open(file), 0);
        ASSERT_EQ(dropped.write("half"), 0);
        EXPECT_EQ(hiddenFiles(folder).size(), 1u) << "written beside it";
        EXPECT_EQ(readFileBytes(file), "old") << "not in place before commit";
        AtomicFile moved(std::move(dropped));
        EXPECT_EQ(hiddenFiles(folder).size(), 1u) << "moving is no dropping";
    }
    EXPECT_EQ(readFileBytes(file), "old");
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
}

// A process killed at any moment of a replacement leaves the old content or the new one,
// never a mix, a part or nothing.
TEST(AtomicFile, KillNineAtAnyMomentLeavesAWholeFile) {
    TempFolder folder;
    const fs::path file = folder.path() / "state";
    const std::string versions[] = {std::string(300000, 'a'), std::string(200000, 'b')};
    ASSERT_EQ(replaceFile(file, versions[0]), 0);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int k = 1;; ++k) {
                // Durable or not, the replacement is whole for readers.
                AtomicFile::Options options;
                options.durable = k % 2 == 0;
                replaceFile(file, versions[k % 2], options);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 4 * round));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::optional<std::string> bytes = readFileBytes(file);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == versions[0] || *bytes == versions[1])
            << "round " << round << ": " << bytes->size() << " bytes";
    }
}

} // namespace
} // namespace kavetra
