/*
 * Splits a ByteSource's pieces into lines. It first decides once whether a lone LF ends lines,
 * then scans each piece for line ends. A line lying wholly inside one piece is handed out as a
 * view into that piece; one that spans pieces, or is too long, is copied into m_line. A CR that
 * ends one piece sets m_skipLf, so that an LF opening the next piece joins that line end.
 */
#include "core/io/TextLines.h"

#include <cstring>

namespace kavetra {

TextLineReader::TextLineReader(ByteSource& source) : m_source(source) {}

void TextLineReader::decideLineEnds() {
    m_decided = true;
    bool crLf = false;
    // A restartable source is read through once, only to look for a CR LF pair, stopping at the
    // first one, and then restarted. A pair split across pieces is caught through the last byte of
    // the previous piece.
    if (m_source.canRestart()) {
        char last = '\0';
        for (std::string_view piece = m_source.read(); !piece.empty() && !crLf;
             piece = m_source.read()) {
            crLf = (last == '\r' && piece.front() == '\n') ||
                   piece.find("\r\n") != std::string_view::npos;
            last = piece.back();
        }
        m_source.restart();
    } else {
        // A stream cannot be read twice, so the bytes read while looking are kept and handed out
        // first. The check comes before each read, so the look-ahead can pass lookAheadLimit by up
        // to one piece.
        while (!crLf && m_lookAhead.size() < lookAheadLimit) {
            const std::string_view piece = m_source.read();
            if (piece.empty()) {
                break;
            }
            const bool pairAtJoin =
                !m_lookAhead.empty() && m_lookAhead.back() == '\r' && piece.front() == '\n';
            m_lookAhead.append(piece);
            crLf = pairAtJoin || piece.find("\r\n") != std::string_view::npos;
        }
        m_lookAheadPending = !m_lookAhead.empty();
    }
    m_lfEndsLine = !crLf;
}

bool TextLineReader::nextPiece() {
    m_pos = 0;
    if (m_lookAheadPending) {
        m_lookAheadPending = false;
        // m_piece views m_lookAhead, which must stay unchanged until its last byte has been
        // consumed.
        m_piece = m_lookAhead;
        return true;
    }
    // The look-ahead's bytes are no longer looked at: let them go.
    if (!m_lookAhead.empty()) {
        // Swapping with an empty string frees the buffer, which clear() would keep.
        std::string().swap(m_lookAhead);
    }
    m_piece = m_source.read();
    return !m_piece.empty();
}

size_t TextLineReader::findLineEnd(size_t from) const {
    // Plain scans: find_first_of with a set of two characters is several times slower, and
    // reading a large export is dominated by finding line ends.
    const char* const data = m_piece.data();
    const size_t size = m_piece.size();
    // In LF mode both CR and LF end a line, so each byte is checked for either one.
    if (m_lfEndsLine) {
        size_t end = from;
        while (end < size && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        return end;
    }
    // With LF an ordinary character, only a CR can end a line; the LF after it is stepped over in
    // next.
    const void* cr = std::memchr(data + from, '\r', size - from);
    return cr == nullptr ? size : static_cast<size_t>(static_cast<const char*>(cr) - data);
}

void TextLineReader::keep(std::string_view part) {
    // m_line never holds more than maxLineLength, so room cannot underflow. With maxLineLength-10
    // bytes held and a part of 30, only 10 bytes are kept and the line is marked as cut.
    const size_t room = maxLineLength - m_line.size();
    if (part.size() > room) {
        part = part.substr(0, room);
        m_lineWasCut = true;
    }
    m_line.append(part);
}

bool TextLineReader::next(std::string_view& line) {
    if (!m_decided) {
        decideLineEnds();
        // A failure while deciding returns before any line; the caller asks the source whether it
        // ended or failed.
        if (m_source.failed()) {
            return false;
        }
    }
    m_line.clear();
    m_lineWasCut = false;
    // Whether the line has begun: a line with no byte before the end of the input is none.
    bool begun = false;
    for (;;) {
        if (m_pos == m_piece.size() && !nextPiece()) {
            if (!begun) {
                return false;
            }
            line = m_line;
            break;
        }
        if (m_skipLf) {
            m_skipLf = false;
            // Only an LF directly after the CR belongs to that line end; any other byte starts the
            // next line.
            if (m_piece[m_pos] == '\n') {
                ++m_pos;
                continue;
            }
        }
        const size_t end = findLineEnd(m_pos);
        const std::string_view part = m_piece.substr(m_pos, end - m_pos);
        // No line end in this piece: the bytes are copied, because the piece's view is lost at the
        // next read, and the line goes on in the next piece.
        if (end == m_piece.size()) {
            keep(part);
            begun = true;
            m_pos = end;
            continue;
        }
        // When nothing has begun, m_line is empty, so a view is enough unless the line must be
        // cut.
        if (!begun && part.size() <= maxLineLength) {
            line = part; // the whole line lies in this piece: no copy
        } else {
            keep(part);
            line = m_line;
        }
        m_pos = end + 1;
        // With LF an ordinary character, an LF right after the CR is stepped over here. When the
        // CR ends the piece, it is stepped over at the start of the next piece instead.
        if (m_piece[end] == '\r' && !m_lfEndsLine) {
            if (m_pos < m_piece.size()) {
                if (m_piece[m_pos] == '\n') {
                    ++m_pos;
                }
            } else {
                m_skipLf = true;
            }
        }
        break;
    }
    if (m_lineWasCut) {
        ++m_linesCut;
    }
    return true;
}

} // namespace kavetra
