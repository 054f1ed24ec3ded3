// The live feed's deframer: the first byte says how many cut positions follow (two bytes
// each), the rest is the stream. Its frames must not depend on where the stream is cut.

#include "FuzzSupport.h"
#include "sources/KissStreamDeframer.h"

#include <algorithm>

namespace kavetra::fuzz {
namespace {

using Frames = std::vector<std::string>;

Frames feedPieces(std::string_view stream, std::vector<size_t> cuts) {
    KissStreamDeframer deframer;
    Frames frames;
    cuts.push_back(stream.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        cut = std::max(cut, from);
        for (std::string& frame : deframer.feed(stream.substr(from, cut - from))) {
            frames.push_back(std::move(frame));
        }
        from = cut;
    }
    return frames;
}

void deframe(std::string_view input) {
    if (input.empty()) {
        return;
    }
    const size_t cutCount = static_cast<unsigned char>(input[0]) % 8;
    input.remove_prefix(1);
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount && input.size() >= 2; ++i) {
        const size_t value =
            static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]);
        cuts.push_back(value);
        input.remove_prefix(2);
    }
    for (size_t& cut : cuts) {
        cut %= input.size() + 1;
    }
    std::sort(cuts.begin(), cuts.end());

    const Frames whole = feedPieces(input, {});
    require(feedPieces(input, cuts) == whole, "frames do not depend on where the stream is cut");
    // Byte by byte only for short streams: it costs a call per byte.
    if (input.size() <= 512) {
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < input.size(); ++i) {
            everyByte.push_back(i);
        }
        require(feedPieces(input, everyByte) == whole, "byte by byte gives the same frames");
    }

    const char fend = static_cast<char>(FEND);
    for (const std::string& frame : whole) {
        require(frame.size() >= 3 && frame.size() <= KissStreamDeframer::maxFrameSize + 1,
                "a frame holds at least one byte and at most the largest size");
        require(frame.front() == fend && frame.back() == fend &&
                    frame.find(fend, 1) == frame.size() - 1,
                "a frame is FEND, bytes without FEND, FEND");
    }
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::deframe(kavetra::fuzz::asText(data, size));
    return 0;
}
