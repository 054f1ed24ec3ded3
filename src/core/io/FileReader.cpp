#include "core/io/FileReader.h"

#include <cerrno>

namespace kavetra {

namespace {

// The errno of a failed call of the C library's streams; one that set none is an I/O error.
int errorOf(int error) {
    return error != 0 ? error : EIO;
}

} // namespace

FileReader::FileReader(const std::filesystem::path& path)
    : ByteSource(path.string()), m_owned(true) {
    errno = 0;
    m_file = std::fopen(path.c_str(), "rb");
    if (m_file == nullptr) {
        setError(errorOf(errno));
        return;
    }
    // Opening a directory for reading succeeds; only its first read would fail.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        std::fclose(m_file);
        m_file = nullptr;
        setError(EISDIR);
        return;
    }
    // Pipes, FIFOs and devices are read once, as a stream; a device such as /dev/zero would
    // let itself be "rewound" but never ends.
    m_restartable = std::filesystem::is_regular_file(status);
    m_buffer = std::make_unique<char[]>(pieceSize);
}

FileReader::FileReader(std::FILE* stream, std::string name)
    : ByteSource(std::move(name)), m_file(stream), m_buffer(std::make_unique<char[]>(pieceSize)) {
    if (m_file == nullptr) {
        setError(EBADF);
        return;
    }
    m_start = std::ftell(m_file);
    m_restartable = m_start >= 0;
}

FileReader::~FileReader() {
    if (m_owned && m_file != nullptr) {
        std::fclose(m_file);
    }
}

std::string_view FileReader::readPiece() {
    if (m_file == nullptr) {
        return {};
    }
    errno = 0;
    const size_t got = std::fread(m_buffer.get(), 1, pieceSize, m_file);
    if (got == 0 && std::ferror(m_file) != 0) {
        setError(errorOf(errno));
    }
    return {m_buffer.get(), got};
}

bool FileReader::rewind() {
    if (m_file == nullptr || !m_restartable) {
        return false;
    }
    errno = 0;
    if (std::fseek(m_file, m_start, SEEK_SET) != 0) {
        setError(errorOf(errno));
        return false;
    }
    std::clearerr(m_file);
    return true;
}

} // namespace kavetra
