/*
 * Checks how TextLineReader splits content into lines, comparing each case of a table with the
 * lines the reader yields. The cases set the rule: CR LF, a lone CR and an LF each end a line, but
 * in content that holds any CR LF a lone LF stays part of the line. A line end at the very end of
 * the content starts no further line.
 */
#include "sources/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

// Collects every line the reader yields as an owned string, then checks that a reader which has
// returned false reports atEnd and keeps returning false.
std::vector<std::string> linesOf(std::string_view content) {
    TextLineReader reader(content);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
    }
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.next(line)) << "a finished reader must stay finished";
    return lines;
}

TEST(TextLineReader, SplitsAtTheLineEndsOfTheContent) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"empty content has no line", "", {}},
        {"text without line end", "abc", {"abc"}},
        {"CR LF", "a\r\nb\r\nc", {"a", "b", "c"}},
        {"lone CR", "a\rb\rc", {"a", "b", "c"}},
        {"LF-only file", "a\nb\nc", {"a", "b", "c"}},
        {"LF and CR in a file without CR LF", "a\nb\rc", {"a", "b", "c"}},
        {"LF CR is two line ends without CR LF", "a\n\rb", {"a", "", "b"}},
        {"mixed file: a lone LF is part of the line", "a\nb\r\nc\nd", {"a\nb", "c\nd"}},
        {"mixed file: a lone CR still ends a line", "a\rb\r\nc", {"a", "b", "c"}},
        {"trailing CR LF starts no line", "a\r\nb\r\n", {"a", "b"}},
        {"trailing LF starts no line", "a\nb\n", {"a", "b"}},
        {"trailing lone CR starts no line", "a\r", {"a"}},
        {"blank lines are lines", "\r\n\r\na\r\n\r\n", {"", "", "a", ""}},
        {"blank lines in an LF-only file", "\n\na\n\n", {"", "", "a", ""}},
        {"a single line end is one blank line", "\r\n", {""}},
        {"CR CR LF is a blank line before the pair", "a\r\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linesOf(c.content), c.lines) << c.name;
    }
}

} // namespace
} // namespace kavetra
