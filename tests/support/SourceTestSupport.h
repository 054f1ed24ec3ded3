#pragma once

#include "core/io/ByteSource.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra::test {

// Bytes in memory that behave like a pipe: handed out in the given pieces, each in the same
// buffer as the one before (as a file reader reuses its buffer: a reader that keeps a piece's
// bytes past the next read sees them overwritten), never restartable, and optionally failing
// with an errno once they are used up (a device that breaks part-way).
class PipeSource final : public ByteSource {
public:
    explicit PipeSource(std::string_view bytes, size_t pieceSize = 7, int failWith = 0)
        : ByteSource("pipe"), m_bytes(bytes), m_pieceSize(pieceSize), m_failWith(failWith) {}

    bool canRestart() const override { return false; }

protected:
    std::string_view readPiece() override {
        if (m_pos == m_bytes.size()) {
            if (m_failWith != 0) {
                setError(m_failWith);
            }
            return {};
        }
        const std::string_view piece = m_bytes.substr(m_pos, m_pieceSize);
        m_pos += piece.size();
        std::fill(m_buffer.begin(), m_buffer.end(), '?');
        m_buffer.resize(std::max(m_buffer.size(), piece.size()));
        std::copy(piece.begin(), piece.end(), m_buffer.begin());
        return std::string_view(m_buffer).substr(0, piece.size());
    }
    bool rewind() override { return false; }

private:
    std::string_view m_bytes;
    size_t m_pieceSize;
    int m_failWith;
    size_t m_pos = 0;
    std::string m_buffer;
};

// Cut positions that split `size` bytes into pieces of `pieceSize`.
inline std::vector<size_t> cutsEvery(size_t size, size_t pieceSize) {
    std::vector<size_t> cuts;
    for (size_t at = pieceSize; at < size; at += pieceSize) {
        cuts.push_back(at);
    }
    return cuts;
}

} // namespace kavetra::test
