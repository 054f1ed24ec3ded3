/*
 * Converts KISS frame bodies between raw and escaped form: FEND and FESC become FESC followed by
 * TFEND or TFESC, and unescapeKiss turns such pairs back.
 */
#include "sources/Kiss.h"

namespace kavetra {

std::string unescapeKiss(std::string_view body) {
    std::string result;
    result.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        // A FESC at the end, or one followed by anything but TFEND or TFESC, is kept as it stands.
        if (byte == FESC && i + 1 < body.size()) {
            const auto next = static_cast<unsigned char>(body[i + 1]);
            if (next == TFEND || next == TFESC) {
                result.push_back(static_cast<char>(next == TFEND ? FEND : FESC));
                ++i;
                continue;
            }
        }
        result.push_back(static_cast<char>(byte));
    }
    return result;
}

std::string escapeKiss(std::string_view body) {
    std::string result;
    // The reserve leaves room for about one escape in every eight bytes, so most bodies need no
    // regrowth.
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

} // namespace kavetra
