// Builds the coast lines every map is drawn with into the programs: reads the rings of a
// polygon shapefile (GSHHS crude shorelines, level 1, from Debian's python-cartopy-data) and
// writes them as a C++ table of longitudes and latitudes in hundredths of a degree.
//
//   kavetra-make-coastlines SHAPEFILE.shp OUTPUT.inc
//
// Run by the build; the output is included by src/core/map/CoastLines.cpp.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::int32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}
double littleEndianDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | p[i];
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int fail(const std::string& text) {
    std::cerr << "kavetra-make-coastlines: " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: kavetra-make-coastlines SHAPEFILE.shp OUTPUT.inc");
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        return fail(std::string(argv[1]) + ": cannot be read");
    }
    if (bytes.size() < 100 || bigEndian32(bytes.data()) != 9994) {
        return fail(std::string(argv[1]) + ": not a shapefile");
    }
    std::vector<std::int16_t> points; // longitude, latitude pairs
    std::vector<std::uint32_t> rings{0};
    size_t at = 100;
    while (at + 8 <= bytes.size()) {
        const size_t length = size_t(bigEndian32(&bytes[at + 4])) * 2;
        const unsigned char* record = &bytes[at + 8];
        if (at + 8 + length > bytes.size()) {
            return fail(std::string(argv[1]) + ": a record runs past the end");
        }
        at += 8 + length;
        const std::int32_t type = littleEndian32(record);
        if (type != 5 && type != 3) { // polygons and polylines; nothing else holds coasts
            continue;
        }
        const std::int32_t parts = littleEndian32(record + 36);
        const std::int32_t count = littleEndian32(record + 40);
        const unsigned char* partStarts = record + 44;
        const unsigned char* xy = partStarts + 4 * parts;
        if (parts < 0 || count < 0 || 44 + 4 * size_t(parts) + 16 * size_t(count) > length) {
            return fail(std::string(argv[1]) + ": a record's sizes do not fit");
        }
        for (std::int32_t part = 0; part < parts; ++part) {
            const std::int32_t first = littleEndian32(partStarts + 4 * part);
            const std::int32_t end =
                part + 1 < parts ? littleEndian32(partStarts + 4 * (part + 1)) : count;
            const size_t ringStart = points.size();
            for (std::int32_t i = first; i < end && i < count; ++i) {
                const double lon = std::clamp(littleEndianDouble(xy + 16 * i), -180.0, 180.0);
                const double lat = std::clamp(littleEndianDouble(xy + 16 * i + 8), -90.0, 90.0);
                const auto x = static_cast<std::int16_t>(std::lround(lon * 100));
                const auto y = static_cast<std::int16_t>(std::lround(lat * 100));
                // A point on the one before adds nothing at this resolution.
                if (points.size() > ringStart && points[points.size() - 2] == x &&
                    points.back() == y) {
                    continue;
                }
                points.push_back(x);
                points.push_back(y);
            }
            if (points.size() - ringStart < 4) {
                points.resize(ringStart);
                continue;
            }
            rings.push_back(static_cast<std::uint32_t>(points.size() / 2));
        }
    }
    std::ofstream out(argv[2]);
    out << "// Made by kavetra-make-coastlines from " << argv[1] << ": do not edit.\n";
    out << "// Longitude and latitude in hundredths of a degree, ring after ring.\n";
    out << "const std::int16_t coastPoints[] = {";
    for (size_t i = 0; i < points.size(); ++i) {
        out << (i % 16 == 0 ? "\n" : " ") << points[i] << ',';
    }
    out << "\n};\n// Where each ring starts, in points, and the end of the last.\n";
    out << "const std::uint32_t coastRings[] = {";
    for (size_t i = 0; i < rings.size(); ++i) {
        out << (i % 16 == 0 ? "\n" : " ") << rings[i] << ',';
    }
    out << "\n};\n";
    out.close();
    if (!out) {
        return fail(std::string(argv[2]) + ": cannot be written");
    }
    return 0;
}
