#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra::orbit {

// One two-line element set, its fields as the lines write them (degrees, revolutions per day).
// The epoch is kept as a Julian day split in a whole and a fraction, so that the sum of a
// date near 2.46 million and a time of day loses nothing.
struct ElementSet {
    std::string name; // the name line of the three-line form, empty without one
    std::uint32_t catalogueNumber = 0;
    char classification = 'U';
    std::string internationalDesignator;
    int epochYear = 0;              // four digits
    double epochDay = 0;            // day of the year, 1.0 is January 1st, 00:00 UTC
    double epochJulianDay = 0;      // the epoch's day at 00:00 UTC as a Julian day (x.5)
    double epochJulianFraction = 0; // the time of that day, in days
    double meanMotionDot = 0;       // first derivative of the mean motion / 2, rev/day²
    double meanMotionDotDot = 0;    // second derivative / 6, rev/day³
    double bstar = 0;               // drag term, 1 / Earth radii
    int elementSetNumber = 0;
    double inclination = 0;    // degrees
    double rightAscension = 0; // of the ascending node, degrees
    double eccentricity = 0;
    double argumentOfPerigee = 0; // degrees
    double meanAnomaly = 0;       // degrees
    double meanMotion = 0;        // revolutions per day
    int revolutionNumber = 0;

    // The epoch in seconds since 1970-01-01 00:00 UTC.
    double epochUnixSeconds() const;
};

// A set read, or why not: the words name the line and the field.
struct ElementSetRead {
    std::optional<ElementSet> set;
    std::string error;

    bool ok() const { return set.has_value(); }
};

// One set from its two lines (a name may come from a line before them). `firstLine` is the
// number of line 1 in its file, for the message; 0 when the lines come alone.
ElementSetRead parseElementSet(std::string_view line1, std::string_view line2,
                               std::string_view name = {}, int firstLine = 0);

// Every set of a text of two-line or three-line sets (blank lines, CR LF and a name line's
// "0 " prefix allowed). A bad set is a problem of its own and does not stop the others.
struct ElementFile {
    std::vector<ElementSet> sets;
    std::vector<std::string> problems;
};
ElementFile readElementSets(std::string_view text);

// The set with this catalogue number in such a text: its error when that set is bad, or a
// message that names what the text holds when it has none of that number.
ElementSetRead findElementSet(std::string_view text, std::uint32_t catalogueNumber);

// A catalogue number as the lines write it: five digits, or a letter and four digits
// (A = 10 ... Z = 33, I and O left out) for numbers from 100000 to 339999.
std::optional<std::uint32_t> parseCatalogueNumber(std::string_view field);

} // namespace kavetra::orbit
