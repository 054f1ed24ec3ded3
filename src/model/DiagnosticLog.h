#pragma once

#include <string>
#include <string_view>

namespace kavetra {

// Append-only text of diagnostic lines (frame lengths, payload hex dumps). Lines end CR LF.
class DiagnosticLog {
public:
    void appendLine(std::string_view line) {
        m_text.append(line);
        m_text.append("\r\n");
    }
    // For writers that build a line in place (the decoder's hex dump) without a temporary.
    std::string& buffer() { return m_text; }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace kavetra
