#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// Cuts a TCP byte stream into KISS frames, however the stream was split into pieces.
class KissStreamDeframer {
public:
    static constexpr size_t maxFrameSize = 4096;

    // The frames completed by this piece, each from its opening to its closing FEND exactly
    // as received (escapes included). Empty frames are dropped; a frame that grows past
    // maxFrameSize bytes without its closing FEND is discarded.
    std::vector<std::string> feed(std::string_view piece);

    void reset();

    // True when bytes of a frame have arrived whose closing FEND has not (a FEND that closed the
    // previous frame, or one alone, opens nothing yet).
    bool hasPartialFrame() const { return m_inFrame && m_frame.size() > 1; }

private:
    std::string m_frame;
    bool m_inFrame = false;
};

} // namespace kavetra
