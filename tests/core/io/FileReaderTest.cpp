#include "core/io/FileReader.h"

#include "core/io/FileBytes.h"
#include "core/readers/KissLogReader.h"
#include "core/readers/TextDumpReader.h"
#include "support/KissTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

std::string readAll(ByteSource& source) {
    std::string bytes;
    for (std::string_view piece = source.read(); !piece.empty(); piece = source.read()) {
        EXPECT_LE(piece.size(), FileReader::pieceSize);
        bytes.append(piece);
    }
    return bytes;
}

// Bytes that show a lost or repeated piece: a counter in every eight bytes.
std::string countedBytes(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08zx", i);
        bytes.append(word, 8);
    }
    bytes.resize(size);
    return bytes;
}

TEST(FileReader, ReadsARegularFileInPiecesAndAgain) {
    TempFolder folder;
    const std::string content = countedBytes(3 * FileReader::pieceSize + 123);
    const fs::path path = folder.path() / "file.bin";
    ASSERT_EQ(writeFileBytes(path, content), 0);

    FileReader file(path);
    ASSERT_TRUE(file.isOpen()) << file.error();
    EXPECT_TRUE(file.canRestart());
    EXPECT_EQ(readAll(file), content);
    EXPECT_EQ(file.bytesRead(), content.size());
    ASSERT_EQ(file.restart(), 0);
    EXPECT_EQ(readAll(file), content);
    EXPECT_FALSE(file.failed());
    EXPECT_EQ(file.name(), path.string());
}

TEST(FileReader, FilesThatCannotBeReadSayWhy) {
    TempFolder folder;
    const std::vector<std::pair<fs::path, int>> cases = {
        {folder.path() / "missing.kss", ENOENT},
        {folder.path(), EISDIR},
        {folder.path() / "missing-folder" / "x.kss", ENOENT},
    };
    for (const auto& [path, error] : cases) {
        FileReader file(path);
        EXPECT_FALSE(file.isOpen()) << path;
        EXPECT_EQ(file.error(), error) << path;
        EXPECT_TRUE(file.read().empty());
    }
}

// A stream that is already open is read from where it stands.
TEST(FileReader, ReadsAnOpenStreamFromItsPosition) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("skip:kept", stream);
    std::fseek(stream, 5, SEEK_SET);
    {
        FileReader reader(stream, "standard input");
        EXPECT_TRUE(reader.canRestart());
        EXPECT_EQ(readAll(reader), "kept");
        ASSERT_EQ(reader.restart(), 0);
        EXPECT_EQ(readAll(reader), "kept");
        EXPECT_EQ(reader.name(), "standard input");
    }
    // The reader does not close a stream it did not open.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    std::fclose(stream);
}

// Pipes and FIFOs (`<(zcat day.kss.gz)`) are read once, as the writer delivers them.
TEST(FileReader, ReadsAFifoAsAStream) {
    TempFolder folder;
    const fs::path fifo = folder.path() / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto writeThrough = [&fifo](const std::string& bytes) {
        return std::thread([&fifo, bytes] {
            std::FILE* out = std::fopen(fifo.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            // In small writes, so that the reader meets frames and lines cut anywhere.
            for (size_t at = 0; at < bytes.size(); at += 1000) {
                std::fwrite(bytes.data() + at, 1, std::min<size_t>(1000, bytes.size() - at), out);
                std::fflush(out);
            }
            std::fclose(out);
        });
    };

    std::string log;
    for (int i = 0; i < 300; ++i) {
        log += test::kissFrame(test::textStampBody("2020-12-18 13:45:10.007 UTC"));
        log += test::kissFrame(
            test::beaconBody(0x00, test::taggedPayload(static_cast<unsigned char>(i), i % 5 == 0)));
    }
    {
        std::thread writer = writeThrough(log);
        test::KissReader reader("");
        const ImportResult result = readKissLogFile(fifo, reader.context);
        writer.join();
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.recordsAdded, 300);
        EXPECT_EQ(result.framesRead, 600);
    }
    {
        std::string dump;
        for (int i = 0; i < 100; ++i) {
            dump += "AIS:\nBoot count: " + std::to_string(i) + "\n" + std::string(19, '\n');
        }
        std::thread writer = writeThrough(dump);
        test::KissReader reader("");
        const ImportResult result = readTextDump(fifo, reader.context);
        writer.join();
        EXPECT_TRUE(result.ok()) << result.message;
        ASSERT_EQ(result.recordsAdded, 100);
        EXPECT_EQ(reader.store->recordAt(100).channelValues[14], 99);
    }
}

TEST(FileReader, ReadsADeviceWithoutEnd) {
    FileReader zero("/dev/zero");
    ASSERT_TRUE(zero.isOpen()) << zero.error();
    EXPECT_FALSE(zero.canRestart());
    EXPECT_EQ(zero.read(), std::string(FileReader::pieceSize, '\0'));
    EXPECT_EQ(zero.read().size(), FileReader::pieceSize);
}

} // namespace
} // namespace kavetra
