#pragma once

#include "core/kiss/KissFrameSplitter.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// Cuts a TCP byte stream into KISS frames, however the stream was split into pieces.
class KissStreamDeframer {
public:
    static constexpr size_t maxFrameSize = 4096;

    // The frames completed by this piece, each as FEND, its bytes exactly as received (escapes
    // included), FEND. Empty frames are dropped; a frame that grows to maxFrameSize bytes
    // without its closing FEND is discarded.
    std::vector<std::string> feed(std::string_view piece);

    void reset();

    // True when bytes of a frame have arrived whose closing FEND has not (a FEND that closed the
    // previous frame, or one alone, opens nothing yet).
    bool hasPartialFrame() const { return !m_frame.empty(); }

private:
    struct Collector;

    KissFrameSplitter m_splitter;
    // The open frame's bytes, without FENDs.
    std::string m_frame;
};

} // namespace kavetra
