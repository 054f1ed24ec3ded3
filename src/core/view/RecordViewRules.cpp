/*
 * Decides the lamp colours and label texts of the record view, and turns clock texts into seconds
 * since 1970 so that the RX and RTC labels can be compared. parseClockText checks the fixed layout
 * with readDigits and daysInMonth, then counts days with daysFromCivil.
 */
#include "core/view/RecordViewRules.h"

#include <charconv>

namespace kavetra {

namespace {

// Characters of the flags text (counted from 1) behind the lamps, left to right.
constexpr std::array<size_t, lampCount> lampFlagCharacter = {8, 7, 6, 5, 4, 3};

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day falls at a year's end and January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Eras are 400-year cycles of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of a year that starts in March. Month 3 day 1 gives 2 / 5 + 0 = 0; February 29 gives
    // 1685 / 5 + 28 = 365.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Shifts the count so that 1970-01-01 is day 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned daysInMonth(int year, int month) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<size_t>(month - 1)];
}

// Exactly `width` decimal digits at text[at].
bool readDigits(std::string_view text, size_t at, size_t width, int& value) {
    if (at + width > text.size()) {
        return false;
    }
    const char* first = text.data() + at;
    for (size_t i = 0; i < width; ++i) {
        if (first[i] < '0' || first[i] > '9') {
            return false;
        }
    }
    // Every character has already been checked as a digit, so from_chars reads the whole width;
    // four digits always fit in an int.
    std::from_chars(first, first + width, value);
    return true;
}

} // namespace

std::array<Rgb, lampCount> lampColours(std::string_view subsystemFlags,
                                       std::string_view currentPath) {
    std::array<Rgb, lampCount> lamps;
    // Any "txt" in the path, a folder name included, greys every lamp.
    if (currentPath.find("txt") != std::string_view::npos) {
        lamps.fill(colours::lampUnknown);
        return lamps;
    }
    for (size_t lamp = 0; lamp < lampCount; ++lamp) {
        const size_t character = lampFlagCharacter[lamp];
        // A flags text shorter than the lamp's character position counts as not set. For example,
        // "1111" turns the lamp read from character 8 red.
        const bool set = subsystemFlags.size() >= character && subsystemFlags[character - 1] == '1';
        lamps[lamp] = set ? colours::lampSet : colours::lampClear;
    }
    return lamps;
}

std::string rxLabelText(std::string_view rxTimeText) {
    return std::string(rxTimeText.substr(0, 19));
}

std::optional<std::int64_t> parseClockText(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // Only lengths 10 and 19 pass, which keeps every fixed position read below inside the text.
    // The day is checked against its own month, so 2023-02-29 gives no value.
    if (!(text.size() == 10 || text.size() == 19) || !readDigits(text, 0, 4, year) ||
        text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > daysInMonth(year, month)) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (text.size() == 19 &&
        (text[10] != ' ' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
         !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second) ||
         hour > 23 || minute > 59 || second > 59)) {
        return std::nullopt;
    }
    // For example, "1970-01-02 00:00:01" gives 1 * 86400 + 1 = 86401.
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> clockDifference(std::string_view rtcLabel, std::string_view rxLabel) {
    const auto rtc = parseClockText(rtcLabel);
    const auto rx = parseClockText(rxLabel);
    if (!rtc || !rx) {
        return std::nullopt;
    }
    return *rx - *rtc;
}

std::string counterText(int position, int maximum) {
    std::string text = "#";
    text.append(std::to_string(position)).append(" / ").append(std::to_string(maximum));
    return text;
}

} // namespace kavetra
