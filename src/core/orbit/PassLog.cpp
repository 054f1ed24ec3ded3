/*
 * Writes and reads the daily pass log. passLogLine puts the satellite's number in front of a
 * pass's JSON form from PassReport and ends the line. dailyPassLogName picks the day's file from
 * the set time. parsePassLogLine turns one such line back into a WatchedPass, reading the times
 * that isoUtcTenths wrote through isoSeconds. passesOfLog splits a whole log's text into lines and
 * keeps the parsed passes of one satellite, so a reader can hand it a file as read.
 */
#include "core/orbit/PassLog.h"

#include "core/orbit/PassReport.h"

#include <cmath>
#include <ctime>

namespace kavetra::orbit {

namespace {

// "2026-12-14T01:24:05.7Z" (whole seconds or any fraction) as seconds since 1970.
std::optional<double> isoSeconds(const std::string& text) {
    std::tm parts{};
    // strptime fills the calendar fields and returns the first character it did not use, or null
    // when the text does not match; a time ending in ".7Z" leaves ".7Z" here.
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (rest == nullptr) {
        return std::nullopt;
    }
    double fraction = 0;
    if (*rest == '.') {
        double scale = 0.1;
        // Each digit after the point weighs a tenth of the one before: ".75" gives 0.7 + 0.05. A
        // point with no digits adds nothing.
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, scale /= 10) {
            fraction += (*rest - '0') * scale;
        }
    }
    // Anything after the fraction other than a lone Z, such as a zone offset or trailing text,
    // makes the time unreadable.
    if (std::string_view(rest) != "Z") {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, not in the process's zone.
    return static_cast<double>(timegm(&parts)) + fraction;
}

} // namespace

std::string dailyPassLogName(double los) {
    // Flooring keeps a set at 23:59:59.9 in its own day's file, where rounding would carry it into
    // the next day's.
    const auto seconds = static_cast<std::time_t>(std::floor(los));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char day[16];
    const std::size_t size = std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
    return std::string(day, size) + "_kavetra-passes.jsonl";
}

std::string passLogLine(const WatchedPass& watched, std::uint32_t catalogueNumber) {
    // Built first so that "norad_id" leads the ordered JSON; update appends the pass's keys after
    // it.
    nlohmann::ordered_json json = {{"norad_id", catalogueNumber}};
    // The beacon count is passed as an engaged optional, so every logged line has "beacons", even
    // when it is 0. "partial" appears only when true.
    json.update(passJson(watched.pass, {watched.beacons, watched.partial}));
    return json.dump() + "\n";
}

std::optional<LoggedPass> parsePassLogLine(std::string_view line) {
    // With exceptions off, text that is not JSON gives a discarded value, which is not an object,
    // so a torn line returns none.
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto number = [&json](const char* key) -> std::optional<double> {
        const auto it = json.find(key);
        return it != json.end() && it->is_number() ? std::optional(it->get<double>())
                                                   : std::nullopt;
    };
    const auto time = [&json](const char* key) -> std::optional<double> {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? isoSeconds(it->get<std::string>())
                                                   : std::nullopt;
    };
    const auto norad = json.find("norad_id");
    const auto beacons = json.find("beacons");
    const auto aos = time("aos");
    const auto culmination = time("culmination");
    const auto los = time("los");
    const auto maxElevation = number("max_elevation");
    const auto aosAzimuth = number("aos_azimuth");
    const auto losAzimuth = number("los_azimuth");
    // Every field except "partial" is required, and norad_id must be a non-negative integer.
    // culminationAzimuth is not logged and stays 0; riseFound and setFound keep their defaults.
    if (norad == json.end() || !norad->is_number_unsigned() || beacons == json.end() ||
        !beacons->is_number_integer() || !aos || !culmination || !los || !maxElevation ||
        !aosAzimuth || !losAzimuth) {
        return std::nullopt;
    }
    LoggedPass logged;
    logged.catalogueNumber = norad->get<std::uint32_t>();
    Pass& pass = logged.watched.pass;
    pass.aos = *aos;
    pass.culmination = *culmination;
    pass.los = *los;
    pass.maxElevation = *maxElevation;
    pass.aosAzimuth = *aosAzimuth;
    pass.losAzimuth = *losAzimuth;
    logged.watched.beacons = beacons->get<long long>();
    const auto partial = json.find("partial");
    // A missing or non-boolean "partial" counts as a whole pass.
    logged.watched.partial = partial != json.end() && partial->is_boolean() && partial->get<bool>();
    return logged;
}

std::vector<WatchedPass> passesOfLog(std::string_view text, std::uint32_t catalogueNumber) {
    std::vector<WatchedPass> passes;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const auto logged = parsePassLogLine(text.substr(0, end));
        // With no line end left, the rest was the last line, so a final line without '\n' is still
        // read. An empty line fails to parse and is skipped.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (logged && logged->catalogueNumber == catalogueNumber) {
            passes.push_back(logged->watched);
        }
    }
    return passes;
}

} // namespace kavetra::orbit
