#include "sources/KissStreamDeframer.h"

#include "sources/Kiss.h"

namespace kavetra {

std::vector<std::string> KissStreamDeframer::feed(std::string_view piece) {
    std::vector<std::string> frames;
    const char fend = static_cast<char>(FEND);
    size_t pos = 0;
    while (pos < piece.size()) {
        const size_t next = piece.find(fend, pos);
        const size_t end = next == std::string_view::npos ? piece.size() : next;
        if (m_inFrame) {
            const size_t room = maxFrameSize - m_frame.size();
            if (end - pos > room) {
                // A sender that lost a closing FEND would otherwise make us buffer forever.
                m_frame.clear();
                m_inFrame = false;
            } else {
                m_frame.append(piece.substr(pos, end - pos));
            }
        }
        // Bytes outside a frame (before the first FEND or after an overflow) are dropped.
        if (next == std::string_view::npos) {
            break;
        }
        // This FEND closes the frame held so far and opens the next one: senders may use a
        // single FEND between two frames.
        if (m_inFrame && m_frame.size() > 1) {
            m_frame.push_back(fend);
            frames.push_back(std::move(m_frame));
        }
        m_frame.assign(1, fend);
        m_inFrame = true;
        pos = next + 1;
    }
    return frames;
}

void KissStreamDeframer::reset() {
    m_frame.clear();
    m_inFrame = false;
}

} // namespace kavetra
