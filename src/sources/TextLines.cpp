#include "sources/TextLines.h"

namespace kavetra {

TextLineReader::TextLineReader(std::string_view content)
    : m_content(content), m_lfEndsLine(content.find("\r\n") == std::string_view::npos) {}

bool TextLineReader::next(std::string_view& line) {
    if (atEnd()) {
        return false;
    }
    const size_t end = m_content.find_first_of(m_lfEndsLine ? "\r\n" : "\r", m_pos);
    if (end == std::string_view::npos) {
        line = m_content.substr(m_pos);
        m_pos = m_content.size();
        return true;
    }
    line = m_content.substr(m_pos, end - m_pos);
    m_pos = end + 1;
    if (m_content[end] == '\r' && m_pos < m_content.size() && m_content[m_pos] == '\n') {
        ++m_pos;
    }
    return true;
}

} // namespace kavetra
