#pragma once

#include <string_view>

namespace kavetra {

// Splits the content of a text file into lines. A line ends at CR LF or at a lone CR; in a
// content that holds no CR LF pair at all, a lone LF ends a line too (files written on other
// systems). Elsewhere a lone LF is an ordinary character. A line end at the very end of the
// content does not begin a further line, so empty content has no lines.
class TextLineReader {
public:
    explicit TextLineReader(std::string_view content);

    // The next line without its line end; false when no line is left.
    bool next(std::string_view& line);
    bool atEnd() const { return m_pos >= m_content.size(); }

private:
    std::string_view m_content;
    size_t m_pos = 0;
    bool m_lfEndsLine = false;
};

} // namespace kavetra
