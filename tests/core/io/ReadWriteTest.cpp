#include "core/io/ReadWrite.h"
#include "core/io/FileDescriptor.h"
#include "core/io/SystemError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace kavetra {
namespace {

using namespace std::chrono_literals;

bool isOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, OneOwnerClosesItExactlyOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0];
    const int writeEnd = ends[1];
    {
        FileDescriptor first(readEnd);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(second.get(), readEnd);
        FileDescriptor third(writeEnd);
        // Taking another descriptor closes the one held before.
        third = std::move(second);
        EXPECT_FALSE(isOpenDescriptor(writeEnd));
        EXPECT_TRUE(isOpenDescriptor(readEnd));
        EXPECT_EQ(third.get(), readEnd);
    }
    EXPECT_FALSE(isOpenDescriptor(readEnd));

    auto [given, opened] = FileDescriptor::open("/dev/null", O_RDONLY);
    ASSERT_TRUE(given) << systemErrorText(opened);
    EXPECT_TRUE(::fcntl(given.get(), F_GETFD) & FD_CLOEXEC) << "started programs inherit it";
    const int raw = given.release();
    EXPECT_FALSE(given);
    EXPECT_TRUE(isOpenDescriptor(raw)) << "released, so still open";
    FileDescriptor again(raw);
    EXPECT_EQ(again.close(), 0);
    EXPECT_FALSE(isOpenDescriptor(raw));
    EXPECT_EQ(again.close(), 0) << "closing nothing is no failure";
}

TEST(FileDescriptor, AFailedOpenSaysWhy) {
    const OpenedFile missing = FileDescriptor::open("/nonexistent/kavetra", O_RDONLY);
    EXPECT_FALSE(missing.file);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error, ENOENT);
    const OpenedFile present = FileDescriptor::open("/dev/null", O_RDONLY);
    EXPECT_TRUE(present.file);
    EXPECT_EQ(present.error, 0);
}

TEST(SystemError, TheSystemsWords) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EISDIR, "Is a directory"},
        {ENOSPC, "No space left on device"},
        {987654, "Unknown error 987654"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemErrorText(c.error), c.text);
    }
    EXPECT_EQ(fileErrorText("/var/log/x.kss", EACCES), "/var/log/x.kss: Permission denied");
}

// A handler installed without SA_RESTART, as a library or a debugger may install one: a
// blocked read or write comes back with EINTR (or short) each time it runs.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) { ++s_count; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
        s_count = 0;
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_old, nullptr); }
    static int count() { return s_count; }

private:
    static inline std::atomic<int> s_count{0};
    struct sigaction m_old {};
};

// Bytes that show a lost, repeated or reordered part.
std::string countedBytes(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i) {
        bytes += std::to_string(i) + ',';
    }
    bytes.resize(size);
    return bytes;
}

TEST(ReadWrite, SignalsNeitherFailNorCutATransfer) {
    InterruptingSignal signal;
    // A side that gives up closes its end: the other one then ends too, instead of waiting.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    const std::string sent = countedBytes(1 << 20);

    // The writer fills the pipe and blocks; the signals hit it there while the test drains
    // the pipe slowly.
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);
        IoResult written;
        std::thread writer([&] {
            written = writeAll(writeEnd.get(), sent);
            writeEnd.reset();
        });
        std::string received;
        char piece[16384];
        for (IoResult got{1, 0}; got.ok() && got.bytes > 0;) {
            std::this_thread::sleep_for(200us);
            ::pthread_kill(writer.native_handle(), SIGUSR1);
            got = readSome(readEnd.get(), piece, sizeof piece);
            received.append(piece, got.bytes);
        }
        writer.join();
        EXPECT_TRUE(written.ok()) << systemErrorText(written.error);
        EXPECT_EQ(written.bytes, sent.size());
        EXPECT_TRUE(received == sent) << received.size() << " bytes";
    }
    // The reader waits for the next piece; the signals hit it there.
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);
        std::string received(sent.size(), '\0');
        IoResult read;
        std::thread reader([&] {
            read = readAll(readEnd.get(), received.data(), received.size());
            readEnd.reset();
        });
        bool writing = true;
        for (size_t at = 0; at < sent.size() && writing; at += 8192) {
            writing = writeAll(writeEnd.get(), std::string_view(sent).substr(at, 8192)).ok();
            std::this_thread::sleep_for(200us);
            ::pthread_kill(reader.native_handle(), SIGUSR1);
        }
        reader.join();
        EXPECT_TRUE(read.ok()) << systemErrorText(read.error);
        EXPECT_EQ(read.bytes, sent.size());
        EXPECT_TRUE(received == sent);
    }
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_GT(InterruptingSignal::count(), 100) << "the signals did come";
}

TEST(ReadWrite, EndsAndFailuresAreTold) {
    // A full device takes nothing: the write fails with the system's reason.
    const FileDescriptor full = FileDescriptor::open("/dev/full", O_WRONLY).file;
    ASSERT_TRUE(full);
    const IoResult written = writeAll(full.get(), "beacon");
    EXPECT_EQ(written.error, ENOSPC);
    EXPECT_EQ(written.bytes, 0u);

    // The end of the input is no failure: fewer bytes, no error.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    ASSERT_TRUE(writeAll(writeEnd.get(), "12345").ok());
    writeEnd.reset();
    char buffer[10];
    const IoResult read = readAll(readEnd.get(), buffer, sizeof buffer);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(std::string(buffer, read.bytes), "12345");

    // Positioned transfers leave the file position alone.
    char name[] = "/tmp/kavetra-readwrite-XXXXXX";
    FileDescriptor file(::mkstemp(name));
    ASSERT_TRUE(file);
    ::unlink(name);
    ASSERT_TRUE(writeAll(file.get(), "abcdef").ok());
    ASSERT_TRUE(writeAllAt(file.get(), "XY", 2).ok());
    std::string atTwo(4, '\0');
    EXPECT_EQ(readAllAt(file.get(), atTwo.data(), atTwo.size(), 2).bytes, 4u);
    EXPECT_EQ(atTwo, "XYef");
    ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
    std::string whole;
    EXPECT_TRUE(readToEnd(file.get(), whole).ok());
    EXPECT_EQ(whole, "abXYef");

    // A folder opens but cannot be read.
    const FileDescriptor folder = FileDescriptor::open("/tmp", O_RDONLY).file;
    ASSERT_TRUE(folder);
    std::string none;
    EXPECT_EQ(readToEnd(folder.get(), none).error, EISDIR);
}

} // namespace
} // namespace kavetra
