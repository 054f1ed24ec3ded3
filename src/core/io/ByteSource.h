#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// An input that the readers take in pieces, so that what a file costs in memory does not grow
// with its size: a file, a pipe, a device, or bytes already in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The next piece, valid until the next call; empty at the end of the input and after a
    // failure.
    std::string_view read();

    // The errno of the read (or open) that failed: a source is a stream, and like one it stays
    // failed from then on, so that a reader that stops at the empty piece can tell an end from
    // a failure. 0 while nothing failed.
    int error() const { return m_error; }
    bool failed() const { return m_error != 0; }
    // Bytes handed out since the start (or the last restart).
    std::uint64_t bytesRead() const { return m_bytesRead; }
    // What the input is called in messages: its path, or a name such as "standard input".
    const std::string& name() const { return m_name; }

    // Whether restart() can go back to the first byte: regular files and memory can, pipes and
    // devices cannot.
    virtual bool canRestart() const = 0;
    // Back to the first byte: 0, or the errno that kept it from there (ESPIPE for an input that
    // cannot be read a second time).
    int restart();

protected:
    explicit ByteSource(std::string name) : m_name(std::move(name)) {}

    virtual std::string_view readPiece() = 0;
    virtual bool rewind() = 0;
    void setError(int error) { m_error = error; }

private:
    std::string m_name;
    int m_error = 0;
    std::uint64_t m_bytesRead = 0;
};

// Bytes in memory, handed out whole or cut at the given positions (to show that a reader does
// not depend on where its input is cut).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::vector<size_t> cuts = {});

    bool canRestart() const override { return true; }

protected:
    std::string_view readPiece() override;
    bool rewind() override;

private:
    std::string_view m_bytes;
    std::vector<size_t> m_cuts;
    size_t m_pos = 0;
    size_t m_nextCut = 0;
};

} // namespace kavetra
