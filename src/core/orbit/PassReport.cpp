/*
 * Turns predicted and watched passes into two reports: a JSON form for the web API and the pass
 * log, and a text table for people. JSON times go through tenths, which rounds once to a tenth of
 * a second and splits the result, so the ISO text never shows a tenth of 10. The table's whole
 * seconds are rounded through the same tenths, so both forms agree. Angles pass through hundredths
 * before they are written or printed. Both forms use stale, which compares the element epoch with
 * the start of the searched range.
 */
#include "core/orbit/PassReport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kavetra::orbit {

namespace {

// The time rounded to tenths, split into whole seconds and the tenth.
struct Tenths {
    std::time_t seconds;
    int tenth;
};

Tenths tenths(double unixSeconds) {
    // Rounding the count of tenths first lets a carry reach the seconds: 12.96 s gives 130 tenths,
    // which is 13 s and tenth 0, not 12 s and tenth 10.
    const auto count = static_cast<long long>(std::llround(unixSeconds * 10.0));
    // Integer division truncates toward zero, so 9 is subtracted from a negative count to make it
    // floor: -3 tenths gives whole -1 and tenth 7, that is -0.3 s.
    const long long whole = count >= 0 ? count / 10 : (count - 9) / 10;
    return {static_cast<std::time_t>(whole), static_cast<int>(count - whole * 10)};
}

double hundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

std::string formatted(const char* format, const std::tm& parts) {
    char text[64];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const std::size_t size = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, size);
}

// Rounded as the JSON form's tenths are read back (the status page): both show one second.
std::string wholeSeconds(double unixSeconds, bool local) {
    // Going through tenths first matters: 12.46 s becomes 12.5 (as the JSON writes it) and then
    // 13, where rounding it directly would give 12.
    const auto whole =
        static_cast<std::time_t>(std::llround(std::round(unixSeconds * 10.0) / 10.0));
    std::tm parts{};
    if (local) {
        localtime_r(&whole, &parts);
        // %Z appends the local zone's abbreviation. The UTC form has none, and its callers write
        // "UTC" themselves.
        return formatted("%Y-%m-%d %H:%M:%S %Z", parts);
    }
    gmtime_r(&whole, &parts);
    return formatted("%Y-%m-%d %H:%M:%S", parts);
}

bool stale(const PassReportContext& context) {
    // The test is strictly greater: elements exactly 14 days old at the start of the range are not
    // stale.
    return context.since - context.elementsEpoch > kStaleElementsSeconds;
}

} // namespace

std::string isoUtcTenths(double unixSeconds) {
    const Tenths t = tenths(unixSeconds);
    std::tm parts{};
    gmtime_r(&t.seconds, &parts);
    // tenth is always 0 to 9, so to_string gives a single digit.
    return formatted("%Y-%m-%dT%H:%M:%S", parts) + "." + std::to_string(t.tenth) + "Z";
}

nlohmann::ordered_json passJson(const Pass& pass, const PassReception& received) {
    nlohmann::ordered_json json = {{"aos", isoUtcTenths(pass.aos)},
                                   {"culmination", isoUtcTenths(pass.culmination)},
                                   {"los", isoUtcTenths(pass.los)},
                                   {"max_elevation", hundredths(pass.maxElevation)},
                                   {"aos_azimuth", hundredths(pass.aosAzimuth)},
                                   {"los_azimuth", hundredths(pass.losAzimuth)}};
    // Only an engaged count is written. A pass to come has no "beacons" key, while a watched pass
    // with no beacons has "beacons": 0.
    if (received.beacons) {
        json["beacons"] = *received.beacons;
    }
    if (received.partial) {
        json["partial"] = true;
    }
    return json;
}

std::string passesJson(const std::vector<Pass>& passes, const PassReportContext& context) {
    return passesJson(passes, {}, context);
}

std::string passesJson(const std::vector<Pass>& passes, const std::vector<PassReception>& received,
                       const PassReportContext& context) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < passes.size(); ++i) {
        // A pass with no matching entry gets the empty reception, as every pass does in the
        // two-argument form. Entries past the last pass are ignored.
        list.push_back(passJson(passes[i], i < received.size() ? received[i] : PassReception{}));
    }
    // The ordered JSON keeps the keys in the order listed here.
    const nlohmann::ordered_json json = {{"passes", list},
                                         {"since", isoUtcTenths(context.since)},
                                         {"until", isoUtcTenths(context.until)},
                                         {"norad_id", context.catalogueNumber},
                                         {"elements_epoch", isoUtcTenths(context.elementsEpoch)},
                                         {"elements_stale", stale(context)},
                                         {"min_elevation", context.minElevation},
                                         {"station",
                                          {{"latitude", context.latitude},
                                           {"longitude", context.longitude},
                                           {"altitude", context.altitudeMetres}}}};
    return json.dump();
}

std::string passesTable(const std::vector<Pass>& passes, const PassReportContext& context) {
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line,
                  "Passes of %u above %g° over %.4f° %c, %.4f° %c, %g m, from %s to %s UTC\n",
                  context.catalogueNumber, context.minElevation, std::fabs(context.latitude),
                  context.latitude < 0 ? 'S' : 'N', std::fabs(context.longitude),
                  context.longitude < 0 ? 'W' : 'E', context.altitudeMetres,
                  wholeSeconds(context.since, false).c_str(),
                  wholeSeconds(context.until, false).c_str());
    text += line;
    // The age is measured at the start of the range, as stale() does, not at the moment the table
    // is made.
    const double ageDays = (context.since - context.elementsEpoch) / 86400.0;
    std::snprintf(line, sizeof line, "Elements of %s UTC (%.1f days old%s)\n",
                  wholeSeconds(context.elementsEpoch, false).c_str(), ageDays,
                  stale(context) ? ": stale, the predictions drift by kilometres a day" : "");
    text += line;
    if (passes.empty()) {
        // An empty list still gets both heading lines, so the reader sees what was searched and
        // how old the elements are.
        return text + "No pass.\n";
    }
    text += "Start (local time)        Start (UTC)          Duration  Max. elevation  Rise az.  "
            "Set az.\n";
    for (const Pass& pass : passes) {
        // The duration is rounded to whole seconds before it is split: 605.4 s prints as 10:05.
        const auto duration = static_cast<long>(std::llround(pass.duration()));
        // The values of the JSON form, rounded alike, so that the page shows the same.
        std::snprintf(line, sizeof line, "%-25s %-20s %3ld:%02ld  %13.1f°  %7lld°  %6lld°\n",
                      wholeSeconds(pass.aos, true).c_str(), wholeSeconds(pass.aos, false).c_str(),
                      duration / 60, duration % 60, hundredths(pass.maxElevation),
                      std::llround(hundredths(pass.aosAzimuth)),
                      std::llround(hundredths(pass.losAzimuth)));
        text += line;
    }
    return text;
}

} // namespace kavetra::orbit
