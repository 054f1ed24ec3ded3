/*
 * Renders a MapScene into a MapImage in layers from back to front, since each layer paints over
 * the earlier ones: sea, grid, coasts, horizon, track, dots, station and then the scale. The dots'
 * colour range comes from the scene's bounds, or from the finite dot values for any bound that is
 * missing. scaleColour turns a position on that range into a colour by blending linearly between
 * neighbouring stops. numberText writes the range's ends under the bar, with fewer decimals for
 * larger values.
 */
#include "core/map/MapDrawing.h"

#include "core/map/CoastLines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kavetra::map {

namespace {

using namespace colours;

// Stops of the scale, evenly spaced: a perceptually ordered blue to yellow.
constexpr std::array<std::array<double, 3>, 5> stops = {{
    {68, 1, 84},
    {59, 82, 139},
    {33, 145, 140},
    {94, 201, 98},
    {253, 231, 37},
}};

// Draws each line as joined segments. A line with one place becomes a zero-length segment, which
// is one pixel, and an empty line draws nothing.
void drawLines(MapImage& image, const MapProjection& projection, const MapLines& lines,
               Rgb colour) {
    for (const std::vector<Place>& line : lines) {
        for (size_t i = 1; i < line.size(); ++i) {
            const Pixel a = projection.toPixel(line[i - 1]);
            const Pixel b = projection.toPixel(line[i]);
            image.line(a.x, a.y, b.x, b.y, colour);
        }
        if (line.size() == 1) {
            const Pixel a = projection.toPixel(line[0]);
            image.line(a.x, a.y, a.x, a.y, colour);
        }
    }
}

// A coast ring's edge that runs along the map's border (where the data closes Antarctica and
// rings cut at the date line) is no coast.
bool alongBorder(const Place& a, const Place& b) {
    // The 179.99 margin allows for coast points stored to a hundredth of a degree.
    const bool dateLine = std::fabs(a.longitude) >= 179.99 && std::fabs(b.longitude) >= 179.99;
    // Antarctica is closed through the pole, in two halves that meet at longitude 0.
    const bool southPole = a.latitude <= -89.99 || b.latitude <= -89.99;
    // A step of more than 180 degrees of longitude would otherwise be drawn straight across the
    // whole map.
    return dateLine || southPole || std::fabs(a.longitude - b.longitude) > 180.0;
}

std::string numberText(double value) {
    char text[32];
    const double magnitude = std::fabs(value);
    // Values of 100 or more and zero get no decimals, 1 up to 100 get two, and smaller values get
    // three: 3712.4 gives "3712", 3.7 gives "3.70" and 0.0421 gives "0.042".
    const int decimals = magnitude >= 100 || magnitude == 0 ? 0 : magnitude >= 1 ? 2 : 3;
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, end.ptr);
}

} // namespace

Rgb scaleColour(double fraction) {
    // NaN and the infinities get the grey noValue colour, which is how dots with no usable value
    // or scale show.
    if (!std::isfinite(fraction)) {
        return noValue;
    }
    // The fraction maps onto 0 to 4 across the five stops. For 0.6, at is 2.4, so index is 2 and t
    // is 0.4, which gives the colour rgb(57, 167, 123) between stops 2 and 3.
    const double at = std::clamp(fraction, 0.0, 1.0) * (stops.size() - 1);
    // The cap keeps fraction 1 (at 4) on index 3 with t 1, so index + 1 stays in range and the
    // result is exactly the last stop.
    const auto index = std::min(static_cast<size_t>(at), stops.size() - 2);
    const double t = at - static_cast<double>(index);
    std::array<unsigned, 3> c{};
    for (size_t k = 0; k < 3; ++k) {
        c[k] = static_cast<unsigned>(
            std::lround(stops[index][k] + t * (stops[index + 1][k] - stops[index][k])));
    }
    return rgb(c[0], c[1], c[2]);
}

double dotRadius(int width) {
    // The radius never goes below 1.5 pixels and grows with the width: 1920 pixels give 4.
    return std::max(1.5, width / 480.0);
}

void drawMap(MapImage& image, const MapScene& scene) {
    const MapProjection projection(image.width(), image.height());
    // Filling the whole buffer first means nothing from earlier drawings survives.
    std::fill(image.pixels().begin(), image.pixels().end(), sea);

    // Meridians every 30 degrees from -150 to 150. Only the x of each projected place is used, and
    // each line spans the image's full height.
    for (int longitude = -150; longitude <= 150; longitude += 30) {
        const Pixel top = projection.toPixel({90, static_cast<double>(longitude)});
        image.line(top.x, 0, top.x, image.height() - 1, grid);
    }
    // Parallels from -60 to 60. Only the projected y is used, and each line spans the full width.
    for (int latitude = -60; latitude <= 60; latitude += 30) {
        const Pixel left = projection.toPixel({static_cast<double>(latitude), -180});
        image.line(0, left.y, image.width() - 1, left.y, grid);
    }
    // Coast rings are drawn edge by edge so that border edges can be skipped, which drawLines
    // cannot do.
    for (const std::vector<Place>& ring : coastLines()) {
        for (size_t i = 1; i < ring.size(); ++i) {
            if (alongBorder(ring[i - 1], ring[i])) {
                continue;
            }
            const Pixel a = projection.toPixel(ring[i - 1]);
            const Pixel b = projection.toPixel(ring[i]);
            image.line(a.x, a.y, b.x, b.y, coast);
        }
    }
    drawLines(image, projection, scene.horizon, horizonColour);
    drawLines(image, projection, scene.track, trackColour);

    // Starting from +inf and -inf lets the first finite dot value replace each missing bound. A
    // bound the scene gives is never changed by the loop.
    double low = scene.scaleLow.value_or(INFINITY);
    double high = scene.scaleHigh.value_or(-INFINITY);
    if (!scene.scaleLow || !scene.scaleHigh) {
        for (const MapDot& dot : scene.dots) {
            if (std::isfinite(dot.value)) {
                low = scene.scaleLow ? low : std::min(low, dot.value);
                high = scene.scaleHigh ? high : std::max(high, dot.value);
            }
        }
    }
    // There is no scale when a bound is missing and no dot has a finite value, or when a given
    // bound is not finite. All dots are then grey and no bar is drawn.
    const bool haveScale = std::isfinite(low) && std::isfinite(high);
    // When high is not above low, a span of 1 avoids dividing by zero. With every value 5, each
    // fraction is 0 and each dot takes the first stop.
    const double span = haveScale && high > low ? high - low : 1.0;
    const double radius = dotRadius(image.width());
    for (const MapDot& dot : scene.dots) {
        const Pixel at = projection.toPixel(dot.place);
        // Values outside the range are clamped to the scale's ends inside scaleColour.
        const double fraction = haveScale ? (dot.value - low) / span : NAN;
        image.disk(at.x, at.y, radius, scaleColour(fraction));
    }

    if (scene.station) {
        const Pixel at = projection.toPixel(*scene.station);
        // Each arm of the station's cross is 2.5 dot radii: 10 pixels when the radius is 4.
        const double arm = radius * 2.5;
        image.line(at.x - arm, at.y, at.x + arm, at.y, stationColour);
        image.line(at.x, at.y - arm, at.x, at.y + arm, stationColour);
    }

    if (haveScale && !scene.dots.empty()) {
        // Images 1200 or more pixels wide draw the scale and its text at twice the size.
        const int scale = image.width() >= 1200 ? 2 : 1;
        const int barWidth = std::min(image.width() / 4, 256 * scale);
        const int barHeight = 6 * scale;
        const int margin = 6 * scale;
        const int textHeight = 7 * scale;
        // y is the top of the bar. Counted up from the bottom are the margin, the bar's numbers
        // and their gap, and then the bar itself, with the caption above it.
        const int y = image.height() - margin - barHeight - textHeight - 2 * scale;
        const int x = margin;
        // The white box is as wide as the bar or the caption, whichever is wider, and as tall as
        // the caption, bar and numbers together.
        image.fillRect(x - 2 * scale, y - textHeight - 4 * scale,
                       std::max(barWidth, MapImage::textWidth(scene.scaleCaption, scale)) +
                           4 * scale,
                       barHeight + 2 * textHeight + 8 * scale, rgb(255, 255, 255));
        image.text(x, y - textHeight - 2 * scale, scene.scaleCaption, textColour, scale);
        // Each column takes its own colour. The divisor barWidth - 1 puts the first column at 0
        // and the last at 1, and the max keeps a one-column bar from dividing by zero.
        for (int i = 0; i < barWidth; ++i) {
            image.fillRect(x + i, y, 1, barHeight,
                           scaleColour(static_cast<double>(i) / std::max(barWidth - 1, 1)));
        }
        const std::string lowText = numberText(low);
        const std::string highText = numberText(high);
        image.text(x, y + barHeight + 2 * scale, lowText, textColour, scale);
        // The high value is set flush with the bar's right end by subtracting its drawn width.
        image.text(x + barWidth - MapImage::textWidth(highText, scale), y + barHeight + 2 * scale,
                   highText, textColour, scale);
    }
}

} // namespace kavetra::map
