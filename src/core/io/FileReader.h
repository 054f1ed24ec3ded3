#pragma once

#include "core/io/ByteSource.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kavetra {

// Any readable file read in pieces: regular files, pipes and FIFOs (`<(zcat day.kss.gz)`),
// devices, endless inputs. Failures carry the system's reason.
class FileReader final : public ByteSource {
public:
    static constexpr size_t pieceSize = 64 * 1024;

    // Opens the file; when that fails, isOpen() is false and error() says why. A directory
    // cannot be opened (EISDIR).
    explicit FileReader(const std::filesystem::path& path);
    // Reads a stream that is already open, such as standard input, from where it stands; the
    // stream is not closed.
    FileReader(std::FILE* stream, std::string name);
    ~FileReader() override;

    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    bool canRestart() const override { return m_restartable; }

protected:
    std::string_view readPiece() override;
    bool rewind() override;

private:
    std::FILE* m_file = nullptr;
    bool m_owned = false;
    bool m_restartable = false;
    long m_start = 0;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace kavetra
