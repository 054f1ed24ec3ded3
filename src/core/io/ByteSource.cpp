/*
 * A base byte stream that counts the bytes it hands out and gives none once it has failed, plus an
 * in-memory source that splits its bytes at given cut positions. read and restart wrap the
 * subclass's readPiece and rewind, and restart resets the count.
 */
#include "core/io/ByteSource.h"

#include <algorithm>
#include <cerrno>

namespace kavetra {

std::string_view ByteSource::read() {
    if (failed()) {
        return {};
    }
    const std::string_view piece = readPiece();
    m_bytesRead += piece.size();
    return piece;
}

int ByteSource::restart() {
    if (failed()) {
        return m_error;
    }
    if (!rewind()) {
        // A rewind that fails without setting its own error is reported as ESPIPE.
        if (!failed()) {
            setError(ESPIPE);
        }
        return m_error;
    }
    m_bytesRead = 0;
    return 0;
}

MemorySource::MemorySource(std::string_view bytes, std::vector<size_t> cuts)
    : ByteSource({}), m_bytes(bytes), m_cuts(std::move(cuts)) {
    // Out-of-range cuts are clamped and all cuts are sorted: ten bytes with cuts {15, 4} read as
    // pieces of 4 and 6 bytes.
    for (size_t& cut : m_cuts) {
        cut = std::min(cut, m_bytes.size());
    }
    std::sort(m_cuts.begin(), m_cuts.end());
}

std::string_view MemorySource::readPiece() {
    // Cuts at or before the position would give empty pieces, which mean the end.
    while (m_nextCut < m_cuts.size() && m_cuts[m_nextCut] <= m_pos) {
        ++m_nextCut;
    }
    // After the last cut the remaining bytes form one piece; after that, an empty piece marks the
    // end.
    const size_t end = m_nextCut < m_cuts.size() ? m_cuts[m_nextCut] : m_bytes.size();
    const std::string_view piece = m_bytes.substr(m_pos, end - m_pos);
    m_pos = end;
    return piece;
}

bool MemorySource::rewind() {
    m_pos = 0;
    m_nextCut = 0;
    return true;
}

} // namespace kavetra
