/*
 * Turns text made only of decimal digits into a long, and gives none for empty text, a sign,
 * trailing characters or an out-of-range value.
 */
#include "core/config/WholeNumber.h"

#include <charconv>

namespace kavetra {

std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const char* end = text.data() + text.size();
    // from_chars would accept a leading minus, so "-5" is refused here.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // "12a" stops before its end; a too-large number reports an error.
    if (error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace kavetra
