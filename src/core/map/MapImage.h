#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavetra::map {

// A colour as 0xAARRGGBB: one 32-bit word per pixel, the layout of a QImage of the format
// ARGB32, so that the window can show the buffer without copying it.
using Rgb = std::uint32_t;

constexpr Rgb rgb(unsigned red, unsigned green, unsigned blue) {
    return 0xFF000000U | (red & 0xFFU) << 16 | (green & 0xFFU) << 8 | (blue & 0xFFU);
}

// The pixels of a map and the few shapes it is drawn with: lines one pixel wide, round dots,
// rectangles and short texts in a small built-in font. Everything is clipped to the picture.
// Our own rasteriser: a map of lines and dots needs no more, and a full vector library would
// be a dependency of every program that draws one.
class MapImage {
public:
    MapImage(int width, int height, Rgb background = rgb(255, 255, 255));

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Rows top to bottom, each `width` pixels.
    const std::vector<Rgb>& pixels() const { return m_pixels; }
    std::vector<Rgb>& pixels() { return m_pixels; }
    Rgb at(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

    void set(int x, int y, Rgb colour) {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height) {
            m_pixels[static_cast<size_t>(y) * m_width + x] = colour;
        }
    }
    // From (x0, y0) to (x1, y1), pixel centres at whole numbers plus a half.
    void line(double x0, double y0, double x1, double y1, Rgb colour);
    // The pixels whose centres lie within `radius` of (x, y).
    void disk(double x, double y, double radius, Rgb colour);
    void fillRect(int x, int y, int width, int height, Rgb colour);
    // Text at (x, y), its top left corner, in a 5 by 7 font scaled by `scale`: digits, letters,
    // and " .,:+-/%()°"; other characters as a box. Returns the x after it.
    int text(int x, int y, std::string_view text, Rgb colour, int scale = 1);
    // The width text() takes.
    static int textWidth(std::string_view text, int scale = 1);

private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

} // namespace kavetra::map
