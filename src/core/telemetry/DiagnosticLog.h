#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kavetra {

// Append-only text of diagnostic lines (frame lengths, payload hex dumps). Lines end CR LF.
//
// Its owner decides how much of it is kept: everything (the default, for a tool asked to write
// the whole log), only the newest bytes (a station that runs for months), or nothing at all
// (a tool that was not asked for it; the writers then skip building the lines).
class DiagnosticLog {
public:
    static constexpr size_t unlimited = std::numeric_limits<size_t>::max();

    DiagnosticLog() = default;
    explicit DiagnosticLog(size_t limitBytes) : m_limit(limitBytes) {}

    // 0 keeps nothing; unlimited keeps everything; otherwise the newest lines that fit into
    // limitBytes (a single line longer than that keeps its newest bytes). Trims at once.
    void setLimit(size_t limitBytes);
    size_t limit() const { return m_limit; }
    // False when every line would be thrown away: writers skip formatting them.
    bool keepsLines() const { return m_limit != 0; }

    void appendLine(std::string_view line);
    // One line of the bytes in upper-case hexadecimal, two digits per byte, no separators.
    void appendHexDumpLine(std::string_view bytes);

    // The kept lines: at most limit() bytes.
    const std::string& text() const;
    // Bytes that the limit has dropped from the front so far.
    std::uint64_t droppedBytes() const { return m_dropped; }

private:
    void trimIfFarOver();
    void trimTo(size_t limitBytes) const;

    // The text may run over the limit by a slack before it is trimmed, so that trimming (a move
    // of the whole kept text) happens once per many lines; text() trims exactly.
    mutable std::string m_text;
    mutable std::uint64_t m_dropped = 0;
    size_t m_limit = unlimited;
};

} // namespace kavetra
