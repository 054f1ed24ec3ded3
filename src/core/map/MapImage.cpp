/*
 * A small raster canvas holding a row-major width × height buffer of Rgb pixels, with lines,
 * filled disks, rectangles and text drawn into it. disk and fillRect limit themselves to the
 * image's bounds, and line plots pixels through set. Text uses a 5×7 bitmap font in which each set
 * bit becomes a scale × scale square drawn by fillRect. textWidth walks the same glyph sequence,
 * so a measured width always matches what text advances.
 */
#include "core/map/MapImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kavetra::map {

namespace {

constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
// The advance of 6 leaves one empty column between glyphs.
constexpr int glyphAdvance = glyphWidth + 1;

// Rows top to bottom, bit 4 the leftmost column.
using Glyph = std::array<std::uint8_t, glyphHeight>;

// The glyph for any byte that has none of its own.
constexpr Glyph box = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
constexpr Glyph degree = {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00};

constexpr std::array<Glyph, 10> digitGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr std::array<Glyph, 26> letterGlyphs = {{
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

// A small letter: its capital's rows 0, 2, 3, 4 and 6 in the lower five rows.
Glyph smallLetter(const Glyph& capital) {
    // Row 6 stays in the bottom row, so small letters share the capitals' baseline and are five
    // rows tall.
    return {0, 0, capital[0], capital[2], capital[3], capital[4], capital[6]};
}

// Any byte gets a glyph: bytes above 0x7F other than 0xB0, and unlisted symbols, get box.
Glyph glyphOf(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return digitGlyphs[c - '0'];
    }
    if (c >= 'A' && c <= 'Z') {
        return letterGlyphs[c - 'A'];
    }
    if (c >= 'a' && c <= 'z') {
        return smallLetter(letterGlyphs[c - 'a']);
    }
    switch (c) {
    case ' ':
        return {};
    case '.':
        return {0, 0, 0, 0, 0, 0x0C, 0x0C};
    case ',':
        return {0, 0, 0, 0, 0x0C, 0x04, 0x08};
    case ':':
        return {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
    case '+':
        return {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0};
    case '-':
        return {0, 0, 0, 0x1F, 0, 0, 0};
    case '/':
        return {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0};
    case '%':
        return {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03};
    case '(':
        return {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02};
    case ')':
        return {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08};
    case 0xB0: // the degree sign, in Latin-1 and as the second byte of UTF-8
        return degree;
    default:
        return box;
    }
}

// The characters of a text as drawn: UTF-8's lead byte of "°" takes no room.
template <typename Each> void forEachGlyph(std::string_view text, Each each) {
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // Every 0xC2 byte is skipped wherever it stands, so UTF-8 "°" (0xC2 0xB0) draws as one
        // degree glyph.
        if (code == 0xC2) {
            continue;
        }
        each(glyphOf(code));
    }
}

} // namespace

// Both sizes are at least 1, so the buffer is never empty and its index is j · width + i.
MapImage::MapImage(int width, int height, Rgb background)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), background) {}

void MapImage::line(double x0, double y0, double x1, double y1, Rgb colour) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::max(std::fabs(dx), std::fabs(dy));
    // NaN or infinite end points make the length non-finite, and such a line draws nothing.
    if (!std::isfinite(length)) {
        return;
    }
    // One pixel per step along the longer axis: no gaps, no pixel twice in a row.
    const int steps = static_cast<int>(std::ceil(length));
    for (int i = 0; i <= steps; ++i) {
        // A zero-length line plots just its start pixel. From (0, 0) to (3, 1.5), steps is 3 and
        // the pixels are (0,0), (1,0), (2,1) and (3,1).
        const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
        set(static_cast<int>(std::floor(x0 + t * dx)), static_cast<int>(std::floor(y0 + t * dy)),
            colour);
    }
}

void MapImage::disk(double x, double y, double radius, Rgb colour) {
    if (!(std::isfinite(x) && std::isfinite(y) && radius > 0)) {
        return;
    }
    // The bounding square is clipped to the image, so the loops only touch existing pixels.
    const int left = std::max(0, static_cast<int>(std::floor(x - radius)));
    const int right = std::min(m_width - 1, static_cast<int>(std::ceil(x + radius)));
    const int top = std::max(0, static_cast<int>(std::floor(y - radius)));
    const int bottom = std::min(m_height - 1, static_cast<int>(std::ceil(y + radius)));
    const double r2 = radius * radius;
    for (int j = top; j <= bottom; ++j) {
        // A pixel is filled when its centre, at +0.5, lies within the radius. A radius of 1.5 at
        // (10, 10) fills just the four pixels 9 to 10 in each direction, because the next centres
        // are about 1.58 away.
        const double cy = j + 0.5 - y;
        Rgb* row = &m_pixels[static_cast<size_t>(j) * m_width];
        for (int i = left; i <= right; ++i) {
            const double cx = i + 0.5 - x;
            if (cx * cx + cy * cy <= r2) {
                row[i] = colour;
            }
        }
    }
}

void MapImage::fillRect(int x, int y, int width, int height, Rgb colour) {
    const int left = std::max(0, x);
    const int right = std::min(m_width, x + width);
    const int top = std::max(0, y);
    const int bottom = std::min(m_height, y + height);
    // Width and height that are negative or zero, or a rectangle wholly off the image, draw
    // nothing. A zero height leaves the row loop empty.
    if (left >= right) {
        return;
    }
    for (int j = top; j < bottom; ++j) {
        Rgb* row = m_pixels.data() + static_cast<size_t>(j) * m_width;
        std::fill(row + left, row + right, colour);
    }
}

// Returns the pen position after the last glyph, including its trailing gap: "AB" at x 10 with
// scale 2 returns 34.
int MapImage::text(int x, int y, std::string_view text, Rgb colour, int scale) {
    forEachGlyph(text, [&](const Glyph& glyph) {
        for (int row = 0; row < glyphHeight; ++row) {
            for (int column = 0; column < glyphWidth; ++column) {
                // The glyph's column c is bit 4 − c of its row, matching the leftmost-first layout
                // of the glyph tables.
                if ((glyph[row] >> (glyphWidth - 1 - column) & 1) != 0) {
                    fillRect(x + column * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
        x += glyphAdvance * scale;
    });
    return x;
}

int MapImage::textWidth(std::string_view text, int scale) {
    int width = 0;
    // The trailing gap column is counted, so "12.5" at scale 2 measures 48, which is what text
    // would advance.
    forEachGlyph(text, [&](const Glyph&) { width += glyphAdvance * scale; });
    return width;
}

} // namespace kavetra::map
