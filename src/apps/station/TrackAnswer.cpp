/*
 * Turns the query values of a track request into a time range and a step, then runs the orbit
 * model at each step and writes the points below the satellite as one JSON object. trackQuery
 * fills missing values from the current time and the orbit period. It rejects anything that does
 * not parse or that breaks the range and step limits. trackAnswer does not check the query it
 * gets; it walks it from since to until. Numbers go through to_chars, so the output has a decimal
 * point in any locale.
 */
#include "apps/station/TrackAnswer.h"

#include "core/orbit/Frames.h"
#include "core/orbit/PassReport.h"
#include "core/telemetry/ReceiveTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavetra {

namespace {

// Converts the milliseconds that commandLineTime reads into fractional seconds, e.g. 1500 ms gives
// 1.5. Gives none when the text is not a time.
std::optional<double> secondsOf(const std::string& text) {
    const auto ms = commandLineTime(text);
    if (!ms) {
        return std::nullopt;
    }
    return static_cast<double>(*ms) / 1000.0;
}

// A number with a decimal point whatever the locale.
void appendFixed(std::string& json, double value, int decimals) {
    // to_chars writes no terminating NUL, so exactly the characters from text up to the returned
    // end are appended.
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    json.append(text, end);
}

} // namespace

std::optional<TrackQuery> trackQuery(const std::optional<std::string>& since,
                                     const std::optional<std::string>& until,
                                     const std::optional<std::string>& step, double now,
                                     double periodSeconds) {
    TrackQuery query;
    // The period is clamped to half the largest range, so the default range of one period each way
    // still fits. E.g. a 5400 s period gives since = now - 5400 and until = now + 5400. A missing,
    // zero, negative or non-finite period falls back to 5400 s.
    const double period = std::isfinite(periodSeconds) && periodSeconds > 0
                              ? std::min(periodSeconds, maxTrackRangeSeconds / 2)
                              : 5400.0;
    if (step) {
        int seconds = 0;
        const char* end = step->data() + step->size();
        // The step must be a whole decimal number filling the text: "12.5" stops at the dot and
        // fails, and a value too large for int fails with an error code.
        const auto [at, error] = std::from_chars(step->data(), end, seconds);
        if (error != std::errc() || at != end || seconds < minTrackStepSeconds ||
            seconds > maxTrackStepSeconds) {
            return std::nullopt;
        }
        query.step = seconds;
    }
    query.since = now - period;
    if (since) {
        const auto seconds = secondsOf(*since);
        if (!seconds) {
            return std::nullopt;
        }
        query.since = *seconds;
    }
    // With since given but no until, the range runs two periods forward from since; without since
    // it is centred on now.
    query.until = since ? query.since + 2 * period : now + period;
    if (until) {
        const auto seconds = secondsOf(*until);
        if (!seconds) {
            return std::nullopt;
        }
        query.until = *seconds;
    }
    // This is checked only once both ends are known, so an explicit until before or equal to an
    // explicit since fails here.
    if (query.until <= query.since || query.until - query.since > maxTrackRangeSeconds) {
        return std::nullopt;
    }
    return query;
}

std::string trackAnswer(const orbit::Sgp4& model, const TrackQuery& query) {
    std::string json = "{\"track\": [";
    bool first = true;
    const auto points =
        static_cast<long long>(std::floor((query.until - query.since) / query.step));
    for (long long i = 0; i <= points; ++i) {
        // Each time is computed from since rather than added up step by step, so rounding does not
        // build up over thousands of points.
        const double at = query.since + static_cast<double>(i) * query.step;
        const orbit::SatellitePosition position = orbit::satellitePosition(model, at);
        // A skipped point leaves first unchanged, so the next point that is written still gets no
        // leading comma.
        if (!position.ok()) {
            continue;
        }
        json += first ? "{\"time\": \"" : ", {\"time\": \"";
        json += orbit::isoUtcTenths(at);
        json += "\", \"lat\": ";
        appendFixed(json, position.subPoint.latitude, 4);
        json += ", \"lon\": ";
        appendFixed(json, position.subPoint.longitude, 4);
        json += ", \"height_km\": ";
        appendFixed(json, position.subPoint.height, 3);
        json += "}";
        first = false;
    }
    json += "]}";
    return json;
}

} // namespace kavetra
