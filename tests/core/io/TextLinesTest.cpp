/*
 * Checks that TextLineReader splits content into the same lines however its source hands over the
 * bytes: whole, split in two at every position, or one byte at a time from a pipe. linesOf drains
 * a reader into owned strings, and expectLines runs it over all three kinds of source so that a
 * line end split across two reads is covered. The cases pin down the line-end rules, where a file
 * holding any CR LF treats a lone LF as part of the line, and also the cutting of overlong lines,
 * the pipe's look-ahead limit and a source that fails partway.
 */
#include "core/io/TextLines.h"
#include "support/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using Lines = std::vector<std::string>;

// Each view from next is copied into a string at once, so the result does not depend on the
// reader's buffer after the loop.
Lines linesOf(ByteSource& source) {
    TextLineReader reader(source);
    Lines lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
    }
    // One more call after the first false must still return false, so callers may poll a finished
    // reader.
    EXPECT_FALSE(reader.next(line)) << "a finished reader must stay finished";
    return lines;
}

// The lines of the content read whole, cut at every position, and byte by byte as a pipe.
void expectLines(const std::string& content, const Lines& expected, const std::string& name) {
    MemorySource whole(content);
    EXPECT_EQ(linesOf(whole), expected) << name;
    // Every cut from 1 to size - 1 leaves both pieces non-empty and, in turn, splits each CR LF
    // pair between them; only the first failing cut is reported to keep output short.
    for (size_t cut = 1; cut < content.size(); ++cut) {
        MemorySource halves(content, {cut});
        const Lines lines = linesOf(halves);
        if (lines != expected) {
            ADD_FAILURE() << name << ": cut at " << cut;
            break;
        }
    }
    test::PipeSource pipe(content, 1);
    EXPECT_EQ(linesOf(pipe), expected) << name << ", byte by byte from a pipe";
}

TEST(TextLineReader, SplitsAtTheLineEndsOfTheContent) {
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    };
    // Two worked cases: in "a\nb\r\nc\nd" a CR LF exists, so the lone LFs stay in their lines,
    // giving "a\nb" and "c\nd"; in "a\n\rb" there is no CR LF, so the LF ends "a", the CR ends an
    // empty line and "b" follows.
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
        {"mixed file: CR LF at the very end decides", "a\nb\r\n", {"a\nb"}},
        {"trailing CR LF starts no line", "a\r\nb\r\n", {"a", "b"}},
        {"trailing LF starts no line", "a\nb\n", {"a", "b"}},
        {"trailing lone CR starts no line", "a\r", {"a"}},
        {"blank lines are lines", "\r\n\r\na\r\n\r\n", {"", "", "a", ""}},
        {"blank lines in an LF-only file", "\n\na\n\n", {"", "", "a", ""}},
        {"a single line end is one blank line", "\r\n", {""}},
        {"CR CR LF is a blank line before the pair", "a\r\r\nb", {"a", "", "b"}},
        {"LF after CR LF is part of the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
    };
    for (const Case& c : cases) {
        expectLines(c.content, c.lines, c.name);
    }
}

TEST(TextLineReader, LongLinesAreCutAndTheRestPassedOver) {
    const size_t max = TextLineReader::maxLineLength;
    const std::string longest(max, 'a');
    const std::string tooLong(max + 5, 'b');
    // Lines are x, one of exactly max bytes, one of max + 5, y, and an unterminated one of max +
    // 5; each overlong line comes out as its first max bytes with lineWasCut set, and its
    // remaining 5 bytes are skipped rather than becoming a line, so there are five lines and two
    // cuts.
    const std::string content = "x\r\n" + longest + "\r\n" + tooLong + "\r\ny\r\n" + tooLong;
    // Reading whole, in 65536-byte pieces and in 1000-byte pieces moves the truncation point and
    // the line ends to different places relative to piece boundaries.
    for (const size_t pieceSize : {content.size(), size_t{65536}, size_t{1000}}) {
        SCOPED_TRACE(pieceSize);
        MemorySource source(content, test::cutsEvery(content.size(), pieceSize));
        TextLineReader reader(source);
        std::vector<std::pair<size_t, bool>> lines;
        std::string_view line;
        while (reader.next(line)) {
            lines.emplace_back(line.size(), reader.lineWasCut());
            // A max-length line made of one repeated byte proves that no byte of a neighbouring
            // line leaked into it.
            if (line.size() == max) {
                EXPECT_EQ(line.find_first_not_of(line.front()), std::string_view::npos);
            }
        }
        const std::vector<std::pair<size_t, bool>> expected = {
            {1, false}, {max, false}, {max, true}, {1, false}, {max, true}};
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(reader.linesCut(), 2);
    }
}

TEST(TextLineReader, APipeIsLookedAheadIntoForItsLineEnds) {
    const size_t limit = TextLineReader::lookAheadLimit;
    struct Case {
        const char* name;
        std::string content;
        size_t linesFromPipe;
        size_t linesFromFile;
    };
    // In a pipe a CR LF pair within the look-ahead makes LF ordinary; one that comes later is
    // not seen in time, and the LFs (and CRs) before it end lines. A regular file is looked
    // through to its end.
    const std::string lfLines = std::string(limit / 4, 'a') + "\n" + std::string(limit / 4, 'b');
    // From a file both cases give 2 lines: the CR LF is seen, so every LF is ordinary. From a pipe
    // the second case's CR LF lies more than limit bytes past the earlier LFs, so those LFs end
    // lines first and the count rises to 5.
    const std::vector<Case> cases = {
        {"CR LF within the look-ahead", lfLines + "\r\nc\r\n", 2, 2},
        {"CR LF beyond the look-ahead", lfLines + "\nc" + std::string(limit, 'd') + "\r\ne", 5, 2},
    };
    for (const Case& c : cases) {
        // Both sources deliver 4096 bytes per read, so the only difference between them is pipe
        // against regular file.
        test::PipeSource pipe(c.content, 4096);
        EXPECT_EQ(linesOf(pipe).size(), c.linesFromPipe) << c.name;
        MemorySource file(c.content, test::cutsEvery(c.content.size(), 4096));
        EXPECT_EQ(linesOf(file).size(), c.linesFromFile) << c.name;
    }
}

TEST(TextLineReader, AFailingSourceEndsTheLines) {
    // The pipe hands over two bytes per read and then fails with EIO; the lines before the
    // failure, including the unterminated "c", still come out, and the error stays readable from
    // the source.
    test::PipeSource pipe("a\r\nb\r\nc", 2, EIO);
    const Lines lines = linesOf(pipe);
    EXPECT_EQ(lines, (Lines{"a", "b", "c"}));
    EXPECT_EQ(pipe.error(), EIO);
}

} // namespace
} // namespace kavetra
