#pragma once

namespace kavetra::map {

// A place on the Earth in degrees: north and east positive, longitude -180 to 180.
struct Place {
    double latitude = 0;
    double longitude = 0;
};

// A point of the picture in pixels from its top left corner: the pixel (i, j) covers x from i
// to i + 1 and y from j to j + 1.
struct Pixel {
    double x = 0;
    double y = 0;
};

// The one projection of every map the programs draw: equirectangular, longitude -180 to 180
// from left to right, latitude 90 to -90 from top to bottom. Drawing and clicking go through it
// alike, so that a dot and the click on it meet.
class MapProjection {
public:
    MapProjection(int width, int height) : m_width(width), m_height(height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }

    Pixel toPixel(const Place& place) const {
        return {(place.longitude + 180.0) / 360.0 * m_width,
                (90.0 - place.latitude) / 180.0 * m_height};
    }
    Place toPlace(const Pixel& pixel) const {
        return {90.0 - pixel.y / m_height * 180.0, pixel.x / m_width * 360.0 - 180.0};
    }
    // The pixel a place falls on, clamped to the picture (longitude 180 is the last column).
    void pixelOf(const Place& place, int& column, int& row) const;

private:
    int m_width;
    int m_height;
};

} // namespace kavetra::map
