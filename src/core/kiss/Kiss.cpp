/*
 * Undoes and applies the KISS escapes FESC TFEND and FESC TFESC, and strips the FENDs from a
 * received frame. unescapeKiss runs one KissUnescaper over the whole body. Its feed carries an
 * FESC that ends one piece over to the next call, and finish keeps that FESC when no piece
 * follows.
 */
#include "core/kiss/Kiss.h"

#include <cstring>

namespace kavetra {

std::string unescapeKiss(std::string_view body) {
    std::string result;
    result.reserve(body.size());
    KissUnescaper unescaper;
    unescaper.feed(body, result);
    unescaper.finish(result);
    return result;
}

void KissUnescaper::feed(std::string_view piece, std::string& out) {
    size_t i = 0;
    // The FESC left from the last piece pairs with this piece's first byte; an empty piece leaves
    // it pending.
    if (m_pendingEscape && !piece.empty()) {
        m_pendingEscape = false;
        const auto first = static_cast<unsigned char>(piece[0]);
        if (first == TFEND || first == TFESC) {
            out.push_back(static_cast<char>(first == TFEND ? FEND : FESC));
            i = 1;
        } else {
            out.push_back(static_cast<char>(FESC));
        }
    }
    // The bytes between escapes are copied at once: a beacon holds an escape or two, if any.
    while (i < piece.size()) {
        const void* hit = std::memchr(piece.data() + i, FESC, piece.size() - i);
        const size_t escape =
            hit == nullptr ? piece.size()
                           : static_cast<size_t>(static_cast<const char*>(hit) - piece.data());
        out.append(piece.data() + i, escape - i);
        if (escape == piece.size()) {
            break;
        }
        // An FESC that is the piece's last byte waits for the next piece before its meaning is
        // known.
        if (escape + 1 == piece.size()) {
            m_pendingEscape = true;
            break;
        }
        const auto next = static_cast<unsigned char>(piece[escape + 1]);
        if (next == TFEND || next == TFESC) {
            out.push_back(static_cast<char>(next == TFEND ? FEND : FESC));
            i = escape + 2;
        } else {
            // A stray FESC is kept; the byte after it is looked at anew.
            out.push_back(static_cast<char>(FESC));
            // So FESC FESC TFEND gives FESC FEND: the first FESC is kept, and the second pairs
            // with TFEND.
            i = escape + 1;
        }
    }
}

void KissUnescaper::finish(std::string& out) {
    if (m_pendingEscape) {
        out.push_back(static_cast<char>(FESC));
        m_pendingEscape = false;
    }
}

std::string escapeKiss(std::string_view body) {
    std::string result;
    // Leaves room for one escape in every eight bytes plus two; a body with more escapes just lets
    // the string grow.
    result.reserve(body.size() + body.size() / 8 + 2);
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == FEND || byte == FESC) {
            result.push_back(static_cast<char>(FESC));
            result.push_back(static_cast<char>(byte == FEND ? TFEND : TFESC));
        } else {
            result.push_back(c);
        }
    }
    return result;
}

std::string frameBody(std::string_view received) {
    std::string body;
    body.reserve(received.size());
    for (const char c : received) {
        // The FENDs go before unescaping, so in FESC FEND TFEND the FESC still pairs with TFEND
        // and gives FEND.
        if (static_cast<unsigned char>(c) != FEND) {
            body.push_back(c);
        }
    }
    return unescapeKiss(body);
}

} // namespace kavetra
