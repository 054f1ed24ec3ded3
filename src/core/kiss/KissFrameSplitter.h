#pragma once

#include "core/kiss/Kiss.h"

#include <cstring>
#include <string_view>

namespace kavetra {

// Where KISS frames begin and end in a byte stream, however the stream is cut into pieces. The
// KISS log reader and the live feed's deframer both cut frames with it, so they agree.
//
// A FEND opens a frame and the next FEND closes it. Frames may share a FEND, as KISS allows and
// a raw capture of a modem's stream shows: once a FEND has closed a frame, the bytes up to the
// next FEND are the next frame, while a FEND right after a closing FEND opens the next frame.
// So "FEND A FEND B FEND" and "FEND A FEND FEND B FEND" both hold A and B, and "FEND FEND" is one
// empty frame. Bytes before the first FEND lie outside any frame; the FEND that ends them counts
// as a closing one.
//
// The sink receives, in stream order:
//   bool frameBytes(std::string_view escaped)  more bytes of the open frame, as received; false
//                                              drops the rest of the frame, whose bytes up to the
//                                              next FEND then lie outside any frame
//   void frameEnd()                            a FEND (or finish) closed the open frame; it may
//                                              have had no bytes at all
//   void outsideEnd()                          a run of bytes outside frames has ended
class KissFrameSplitter {
public:
    template <class Sink> void feed(std::string_view piece, Sink& sink);

    // The input has ended: an open frame is closed as it is, cut off.
    template <class Sink> void finish(Sink& sink);

    void reset() { m_state = State::Start; }
    // A frame is open: no FEND closed it yet.
    bool inFrame() const { return m_state == State::InFrame; }

private:
    enum class State { Start, Outside, InFrame, BetweenFrames };
    State m_state = State::Start;
};

template <class Sink> void KissFrameSplitter::feed(std::string_view piece, Sink& sink) {
    const char* const data = piece.data();
    const size_t size = piece.size();
    size_t pos = 0;
    while (pos < size) {
        const void* hit = std::memchr(data + pos, FEND, size - pos);
        const size_t end =
            hit == nullptr ? size : static_cast<size_t>(static_cast<const char*>(hit) - data);
        if (end > pos) {
            switch (m_state) {
            case State::Start:
                m_state = State::Outside;
                break;
            case State::Outside:
                break;
            case State::BetweenFrames:
                m_state = State::InFrame;
                [[fallthrough]];
            case State::InFrame:
                if (!sink.frameBytes(piece.substr(pos, end - pos))) {
                    m_state = State::Outside;
                }
                break;
            }
        }
        if (hit == nullptr) {
            return;
        }
        switch (m_state) {
        case State::Start:
        case State::BetweenFrames:
            m_state = State::InFrame;
            break;
        case State::Outside:
            sink.outsideEnd();
            m_state = State::BetweenFrames;
            break;
        case State::InFrame:
            sink.frameEnd();
            m_state = State::BetweenFrames;
            break;
        }
        pos = end + 1;
    }
}

template <class Sink> void KissFrameSplitter::finish(Sink& sink) {
    if (m_state == State::InFrame) {
        sink.frameEnd();
    } else if (m_state == State::Outside) {
        sink.outsideEnd();
    }
    m_state = State::Start;
}

} // namespace kavetra
