#pragma once

#include <string>
#include <string_view>

namespace kavetra {

inline constexpr unsigned char FEND = 0xC0;
inline constexpr unsigned char FESC = 0xDB;
inline constexpr unsigned char TFEND = 0xDC;
inline constexpr unsigned char TFESC = 0xDD;

// Command byte of the timestamp frames in KISS logs.
inline constexpr unsigned char timestampCommand = 9;

// Undoes FESC TFEND and FESC TFESC in one pass; any other byte, a stray FESC included, is kept.
std::string unescapeKiss(std::string_view body);

// The body of a frame as it was received or logged: its FENDs removed wherever they stand,
// then its escapes undone.
std::string frameBody(std::string_view received);

// unescapeKiss over a body that arrives in pieces: an FESC at the end of one piece pairs with
// the first byte of the next.
class KissUnescaper {
public:
    // Appends the unescaped bytes of the next piece to out.
    void feed(std::string_view piece, std::string& out);
    // The body is complete: an FESC still waiting for its partner is kept as it is.
    void finish(std::string& out);
    bool waitingForPartner() const { return m_pendingEscape; }

private:
    bool m_pendingEscape = false;
};

// The escaped form of a body, as a sender puts it between two FENDs.
std::string escapeKiss(std::string_view body);

} // namespace kavetra
