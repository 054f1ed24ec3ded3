#pragma once

#include "core/io/ByteSource.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavetra {

// Splits a text input into lines as it is read. A line ends at CR LF or at a lone CR; in an
// input that holds no CR LF pair at all, a lone LF ends a line too (files written on other
// systems). Elsewhere a lone LF is an ordinary character. A line end at the very end of the
// input does not begin a further line, so an empty input has no lines.
//
// Whether the input holds a CR LF pair is known before the first line: a regular file is looked
// through first and read again; a pipe or device is looked ahead into by up to lookAheadLimit
// bytes, and one without a CR LF pair that far is taken to hold none.
//
// A line longer than maxLineLength is read as its first maxLineLength bytes; the rest of it is
// passed over, so that one endless line costs no more memory than that.
class TextLineReader {
public:
    static constexpr size_t maxLineLength = 1 << 20;
    static constexpr size_t lookAheadLimit = 1 << 20;

    explicit TextLineReader(ByteSource& source);

    // The next line without its line end, valid until the next call; false when no line is
    // left or reading failed (the source tells which).
    bool next(std::string_view& line);

    // Whether the line last returned was longer than maxLineLength.
    bool lineWasCut() const { return m_lineWasCut; }
    // Lines that were cut so far.
    std::int64_t linesCut() const { return m_linesCut; }

private:
    void decideLineEnds();
    bool nextPiece();
    size_t findLineEnd(size_t from) const;
    void keep(std::string_view part);

    ByteSource& m_source;
    bool m_decided = false;
    bool m_lfEndsLine = false;
    // Bytes read while looking ahead, handed out before the source's next pieces.
    std::string m_lookAhead;
    bool m_lookAheadPending = false;

    std::string_view m_piece;
    size_t m_pos = 0;
    // A CR ended the last piece: an LF that starts the next one belongs to that line end.
    bool m_skipLf = false;
    // The line being built when it spans pieces.
    std::string m_line;
    bool m_lineWasCut = false;
    std::int64_t m_linesCut = 0;
};

} // namespace kavetra
