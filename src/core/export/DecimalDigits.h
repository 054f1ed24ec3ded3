#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace kavetra::digits {

// Decimal digits of whole numbers, written for the tables and lines of whole archives: millions
// of channel values, each a short whole number, where the generic conversions cost more than
// everything else a line takes.

// "00" to "99", so that two digits are copied at a time.
inline constexpr std::array<char, 200> pairs = [] {
    std::array<char, 200> table{};
    for (unsigned n = 0; n < 100; ++n) {
        table[2 * n] = static_cast<char>('0' + n / 10);
        table[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return table;
}();

// The digits of 0 to 9999 without leading zeros, four characters each (padded), and how many
// count: a small number is one look-up and one four-byte copy, with no branch on its length,
// which a line of mixed values would mispredict.
struct SmallNumbers {
    std::array<char, 4 * 10000> digits{};
    std::array<std::uint8_t, 10000> lengths{};
};
inline constexpr SmallNumbers smallNumbers = [] {
    SmallNumbers table;
    for (unsigned n = 0; n < 10000; ++n) {
        const unsigned length = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
        unsigned rest = n;
        for (unsigned i = length; i > 0; --i) {
            table.digits[4 * n + i - 1] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        table.lengths[n] = static_cast<std::uint8_t>(length);
    }
    return table;
}();

// n < 10000 without leading zeros; writes 4 bytes whatever its length.
[[gnu::always_inline]] inline char* putSmall(char* out, std::uint32_t n) {
    std::memcpy(out, &smallNumbers.digits[4 * n], 4);
    return out + smallNumbers.lengths[n];
}

// n < 10000 as four digits, with leading zeros.
[[gnu::always_inline]] inline char* putFour(char* out, std::uint32_t n) {
    std::memcpy(out, &pairs[2 * (n / 100)], 2);
    std::memcpy(out + 2, &pairs[2 * (n % 100)], 2);
    return out + 4;
}

// The digits of n without leading zeros (at most 10); may write up to 3 bytes beyond them.
[[gnu::always_inline]] inline char* putWhole(char* out, std::uint32_t n) {
    if (n < 10000) {
        return putSmall(out, n);
    }
    if (n < 100000000) {
        return putFour(putSmall(out, n / 10000), n % 10000);
    }
    const std::uint32_t low = n % 100000000;
    return putFour(putFour(putSmall(out, n / 100000000), low / 10000), low % 10000);
}

} // namespace kavetra::digits
