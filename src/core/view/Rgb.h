#pragma once

namespace kavetra {

// A colour of the window's controls, as the core decides it.
struct Rgb {
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

} // namespace kavetra
