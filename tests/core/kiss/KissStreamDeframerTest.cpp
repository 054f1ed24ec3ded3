#include "core/kiss/KissStreamDeframer.h"
#include "core/readers/KissLogReader.h"
#include "support/KissTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::bytesOf;

using Frames = std::vector<std::string>;

// Frame sizes and their first bytes: enough to see what went wrong without pages of output.
std::string summary(const Frames& frames) {
    std::string text = std::to_string(frames.size()) + " frames:";
    for (const std::string& frame : frames) {
        text += " [" + std::to_string(frame.size()) + "] " + test::hexDump(frame.substr(0, 6));
    }
    return text;
}

const std::string fend(1, static_cast<char>(FEND));

Frames feedAll(KissStreamDeframer& deframer, const std::vector<std::string_view>& pieces) {
    Frames frames;
    for (std::string_view piece : pieces) {
        for (std::string& frame : deframer.feed(piece)) {
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

struct StreamCase {
    const char* name;
    std::string stream;
    Frames frames;
};

std::vector<StreamCase> streamCases() {
    const std::string a = bytesOf({0x00, 'a', FESC, TFEND, 'b'});
    const std::string b = bytesOf({0x00, FESC, TFESC, TFEND, 'c'});
    const std::string c = bytesOf({0x10, 'c', 'c'});
    const std::string d = bytesOf({0x00, 'd'});
    const std::string longest(KissStreamDeframer::maxFrameSize - 1, 'L');
    const std::string tooLong(KissStreamDeframer::maxFrameSize, 'T');
    return {
        {"mixed stream",
         // Junk before the first FEND, a separate frame, frames sharing a FEND, empty frames,
         // and an unfinished frame at the end.
         "junk" + fend + a + fend + fend + b + fend + c + fend + fend + fend + d + fend + "rest",
         {fend + a + fend, fend + b + fend, fend + c + fend, fend + d + fend}},
        {"only FENDs", fend + fend + fend, {}},
        {"no FEND", "no frame here", {}},
        {"longest frame kept",
         fend + longest + fend + d + fend,
         {fend + longest + fend, fend + d + fend}},
        {"overlong frame discarded, next frame found",
         fend + tooLong + fend + d + fend + fend + tooLong + "more" + fend + c + fend,
         {fend + d + fend, fend + c + fend}},
    };
}

TEST(KissStreamDeframer, FramesDoNotDependOnHowTheStreamIsCut) {
    for (const StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.name);
        const std::string_view stream = c.stream;
        {
            KissStreamDeframer deframer;
            const Frames frames = feedAll(deframer, {stream});
            EXPECT_TRUE(frames == c.frames)
                << "whole: " << summary(frames) << "; expected " << summary(c.frames);
        }
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            KissStreamDeframer deframer;
            const Frames frames = feedAll(deframer, {stream.substr(0, cut), stream.substr(cut)});
            if (frames != c.frames) {
                ADD_FAILURE() << "cut at " << cut << ": " << summary(frames);
                break;
            }
        }
        std::vector<std::string_view> bytes;
        for (size_t i = 0; i < stream.size(); ++i) {
            bytes.push_back(stream.substr(i, 1));
        }
        KissStreamDeframer deframer;
        const Frames frames = feedAll(deframer, bytes);
        EXPECT_TRUE(frames == c.frames) << "byte by byte: " << summary(frames);
    }
}

// The live feed and the log reader cut frames by the same rule: for a stream without empty or
// overlong frames, the deframer's frames are the log reader's, length for length.
TEST(KissStreamDeframer, CutsTheFramesThatTheLogReaderReads) {
    const std::string a = bytesOf({0x00, 'a', FESC, TFEND, 'b'});
    const std::string b = bytesOf({0x09, 'x', FESC});
    const std::string stream =
        "junk" + fend + a + fend + b + fend + fend + a + fend + b + fend + a + fend + fend + b;
    KissStreamDeframer deframer;
    std::string lengths;
    for (const std::string& frame : deframer.feed(stream + fend)) {
        lengths += std::to_string(unescapeKiss(frame.substr(1, frame.size() - 2)).size()) + "\r\n";
    }
    test::KissReader reader("");
    readKissLog(stream, reader.context);
    EXPECT_EQ("0\r\n" + lengths, reader.diagnostics.text());
    EXPECT_EQ(lengths, "4\r\n3\r\n4\r\n3\r\n4\r\n3\r\n");
}

TEST(KissStreamDeframer, FrameIsCompletedByALaterPiece) {
    KissStreamDeframer deframer;
    EXPECT_TRUE(deframer.feed(fend + "abc").empty());
    EXPECT_TRUE(deframer.feed("def").empty());
    EXPECT_EQ(deframer.feed(fend), Frames{fend + "abcdef" + fend});
    // The closing FEND opened the next frame.
    EXPECT_EQ(deframer.feed("g" + fend), Frames{fend + "g" + fend});
}

TEST(KissStreamDeframer, ResetForgetsThePartialFrame) {
    KissStreamDeframer deframer;
    EXPECT_TRUE(deframer.feed(fend + "partial").empty());
    deframer.reset();
    // Without an opening FEND these bytes lie outside any frame.
    EXPECT_TRUE(deframer.feed("tail" + fend).empty());
    EXPECT_EQ(deframer.feed("next" + fend), Frames{fend + "next" + fend});

    deframer.feed(fend + std::string(KissStreamDeframer::maxFrameSize, 'x'));
    deframer.reset();
    EXPECT_EQ(deframer.feed(fend + "after" + fend), Frames{fend + "after" + fend});
}

TEST(KissStreamDeframer, PartialFrameMeansBytesAfterAnOpeningFend) {
    KissStreamDeframer deframer;
    EXPECT_FALSE(deframer.hasPartialFrame());
    deframer.feed("junk");
    EXPECT_FALSE(deframer.hasPartialFrame());
    // A FEND alone may close one frame or open the next: nothing has arrived of a frame yet.
    deframer.feed(fend);
    EXPECT_FALSE(deframer.hasPartialFrame());
    deframer.feed("a");
    EXPECT_TRUE(deframer.hasPartialFrame());
    deframer.feed(fend);
    EXPECT_FALSE(deframer.hasPartialFrame());
    deframer.feed("b");
    deframer.reset();
    EXPECT_FALSE(deframer.hasPartialFrame());
}

} // namespace
} // namespace kavetra
