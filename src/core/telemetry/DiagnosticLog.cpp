#include "core/telemetry/DiagnosticLog.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavetra {

namespace {

// The two hexadecimal digits of every byte value, so that a dump copies a pair per byte.
constexpr std::array<char, 512> makeHexPairs() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = digits[b >> 4];
        pairs[2 * b + 1] = digits[b & 0x0F];
    }
    return pairs;
}
constexpr std::array<char, 512> hexPairs = makeHexPairs();

constexpr std::string_view lineEnd = "\r\n";
constexpr size_t minimumSlack = 64 * 1024;

} // namespace

void DiagnosticLog::setLimit(size_t limitBytes) {
    m_limit = limitBytes;
    trimTo(m_limit);
}

void DiagnosticLog::appendLine(std::string_view line) {
    if (m_limit == 0) {
        return;
    }
    m_text.append(line);
    m_text.append(lineEnd);
    trimIfFarOver();
}

void DiagnosticLog::appendHexDumpLine(std::string_view bytes) {
    if (m_limit == 0) {
        return;
    }
    const size_t start = m_text.size();
    m_text.resize(start + 2 * bytes.size() + lineEnd.size());
    char* out = m_text.data() + start;
    for (const char c : bytes) {
        std::memcpy(out, &hexPairs[2 * static_cast<unsigned char>(c)], 2);
        out += 2;
    }
    std::memcpy(out, lineEnd.data(), lineEnd.size());
    trimIfFarOver();
}

const std::string& DiagnosticLog::text() const {
    trimTo(m_limit);
    return m_text;
}

void DiagnosticLog::trimIfFarOver() {
    if (m_limit == unlimited || m_text.size() <= m_limit) {
        return;
    }
    const size_t slack = std::max(m_limit / 2, minimumSlack);
    if (m_text.size() - m_limit > slack) {
        trimTo(m_limit);
    }
}

void DiagnosticLog::trimTo(size_t limitBytes) const {
    if (m_text.size() <= limitBytes) {
        return;
    }
    // Keep whole lines: the kept text starts right after a line end. Only when the newest line
    // alone is longer than the limit does the text start inside it.
    const size_t earliest = m_text.size() - limitBytes;
    size_t cut = earliest;
    if (earliest > 0 && m_text[earliest - 1] != '\n') {
        const size_t nextEnd = m_text.find('\n', earliest);
        if (nextEnd != std::string::npos && nextEnd + 1 < m_text.size()) {
            cut = nextEnd + 1;
        }
    }
    m_text.erase(0, cut);
    m_dropped += cut;
}

} // namespace kavetra
