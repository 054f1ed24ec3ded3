/*
 * Gathers the bytes of KISS frames from pieces of a stream and returns the frames each piece
 * completes. feed builds a Collector that points at the member buffer m_frame and at a fresh local
 * list, then passes it to m_splitter. A frame cut across pieces therefore keeps growing between
 * calls, while each call returns only the frames that piece finished. reset clears both the
 * splitter and the buffer.
 */
#include "core/kiss/KissStreamDeframer.h"

#include "core/kiss/Kiss.h"

namespace kavetra {

struct KissStreamDeframer::Collector {
    std::string& frame;
    std::vector<std::string>& frames;

    bool frameBytes(std::string_view bytes) {
        // A sender that lost a closing FEND would otherwise make us buffer forever.
        if (frame.size() + bytes.size() >= maxFrameSize) {
            frame.clear();
            return false;
        }
        frame.append(bytes);
        return true;
    }

    void frameEnd() {
        // A FEND with nothing open, such as one right after a closing FEND, adds no frame.
        if (frame.empty()) {
            return;
        }
        std::string whole;
        whole.reserve(frame.size() + 2);
        whole.push_back(static_cast<char>(FEND));
        whole.append(frame);
        whole.push_back(static_cast<char>(FEND));
        frames.push_back(std::move(whole));
        frame.clear();
    }

    void outsideEnd() {}
};

std::vector<std::string> KissStreamDeframer::feed(std::string_view piece) {
    std::vector<std::string> frames;
    Collector collector{m_frame, frames};
    m_splitter.feed(piece, collector);
    return frames;
}

void KissStreamDeframer::reset() {
    m_splitter.reset();
    m_frame.clear();
}

} // namespace kavetra
