#include "sources/TextLines.h"

#include <cstring>

namespace kavetra {

TextLineReader::TextLineReader(std::string_view content)
    : m_content(content), m_lfEndsLine(content.find("\r\n") == std::string_view::npos) {}

bool TextLineReader::next(std::string_view& line) {
    if (atEnd()) {
        return false;
    }
    // Plain scans: find_first_of with a set of two characters is several times slower, and
    // reading a large export is dominated by finding line ends.
    const char* const data = m_content.data();
    const size_t size = m_content.size();
    size_t end = m_pos;
    if (m_lfEndsLine) {
        while (end < size && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
    } else {
        const void* cr = std::memchr(data + m_pos, '\r', size - m_pos);
        end = cr == nullptr ? size : static_cast<size_t>(static_cast<const char*>(cr) - data);
    }
    line = m_content.substr(m_pos, end - m_pos);
    if (end >= size) {
        m_pos = size;
        return true;
    }
    m_pos = end + 1;
    if (data[end] == '\r' && m_pos < size && data[m_pos] == '\n') {
        ++m_pos;
    }
    return true;
}

} // namespace kavetra
