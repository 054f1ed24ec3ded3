/*
 * Answers a passes request in two steps. passesQuery turns the optional since and until texts into
 * a range of UTC seconds. passesAnswer predicts the passes of that range from the snapshot's orbit
 * model and gives each predicted pass the beacons and partial flag of the watched pass that
 * matches it. A watched pass comes from one of three places: the pass going on in the snapshot,
 * the daily pass logs of the log folder, or the snapshot's recent passes. Two passes match when
 * their AOS times lie within samePassSeconds of each other.
 */
#include "apps/station/PassesAnswer.h"

#include "core/io/FileBytes.h"
#include "core/orbit/PassLog.h"
#include "core/orbit/PassReport.h"
#include "core/orbit/Passes.h"
#include "core/telemetry/ReceiveTime.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace kavetra {

namespace {

// Two searches of one pass with elements fetched in between differ by seconds; passes of one
// satellite are over an hour apart.
constexpr double samePassSeconds = 120.0;

// Reads the daily pass log of each UTC day, from the midnight at or before `from` through the day
// after `until`, and skips days whose file cannot be read. For example, from = 90000 and until =
// 200000 read the days starting at 86400, 172800 and 259200, because 259200 <= 286400; the loop
// stops at 345600.
std::vector<orbit::WatchedPass> loggedPasses(const std::filesystem::path& logFolder,
                                             std::uint32_t catalogueNumber, double from,
                                             double until) {
    std::vector<orbit::WatchedPass> passes;
    // A pass is logged on the day of its set: the days of the range and the one after.
    for (double day = std::floor(from / 86400.0) * 86400.0; day <= until + 86400.0;
         day += 86400.0) {
        const auto text = readFileBytes(logFolder / orbit::dailyPassLogName(day));
        if (!text) {
            continue;
        }
        const std::vector<orbit::WatchedPass> logged = orbit::passesOfLog(*text, catalogueNumber);
        passes.insert(passes.end(), logged.begin(), logged.end());
    }
    return passes;
}

// Returns the first candidate whose AOS lies within 120 s of the pass's AOS, so the order of
// `watched` decides which copy wins. The pointer points into `watched` and is valid only while
// that vector is unchanged.
const orbit::WatchedPass* watchedAs(const std::vector<orbit::WatchedPass>& watched,
                                    const orbit::Pass& pass) {
    for (const orbit::WatchedPass& candidate : watched) {
        if (std::fabs(candidate.pass.aos - pass.aos) < samePassSeconds) {
            return &candidate;
        }
    }
    return nullptr;
}

} // namespace

// Without `since` the range starts at `now`. Without `until` it ends two days after its start. A
// text that commandLineTime rejects makes the whole query none.
std::optional<PassesQuery> passesQuery(const std::optional<std::string>& since,
                                       const std::optional<std::string>& until, double now) {
    PassesQuery query;
    query.since = now;
    if (since) {
        const auto ms = commandLineTime(*since);
        if (!ms) {
            return std::nullopt;
        }
        // commandLineTime gives milliseconds; the query keeps seconds, so 1500 ms becomes 1.5.
        query.since = static_cast<double>(*ms) / 1000.0;
    }
    // The default end is taken from the start after any given `since`, so a `since` alone still
    // covers two days from that moment.
    query.until = query.since + 2 * 86400.0;
    if (until) {
        const auto ms = commandLineTime(*until);
        if (!ms) {
            return std::nullopt;
        }
        query.until = static_cast<double>(*ms) / 1000.0;
    }
    // An empty range (until equal to since) is refused, and so is a reversed one. A range of
    // exactly 30 days passes; one a second longer is refused.
    if (query.until <= query.since || query.until - query.since > maxPassesRangeSeconds) {
        return std::nullopt;
    }
    return query;
}

std::string passesAnswer(const SkySnapshot& sky, const std::filesystem::path& logFolder,
                         const PassesQuery& query) {
    // The snapshot must carry an orbit model, since it is dereferenced here without a check.
    const orbit::Sky& model = *sky.sky;
    const orbit::PassSearch search = orbit::findPasses(model.model, model.observer, query.since,
                                                       query.until, model.minElevation);
    const std::uint32_t number = model.elements.catalogueNumber;
    // The logs are read from the day before `since`, so the search covers one more day of logs
    // than the predicted range.
    std::vector<orbit::WatchedPass> logged =
        loggedPasses(logFolder, number, query.since - 86400.0, query.until);
    // The recent passes go after the logged ones, so when a pass is in both, watchedAs returns the
    // logged copy.
    logged.insert(logged.end(), sky.recent.begin(), sky.recent.end());
    std::vector<orbit::PassReception> received;
    for (const orbit::Pass& pass : search.passes) {
        orbit::PassReception reception;
        const orbit::WatchedPass* watched = nullptr;
        // The pass going on is tried before the logs because only the snapshot has its current
        // beacon count.
        if (sky.current && std::fabs(sky.current->pass.aos - pass.aos) < samePassSeconds) {
            watched = &*sky.current;
        } else {
            watched = watchedAs(logged, pass);
        }
        // A predicted pass that no watched pass matches keeps a default reception.
        if (watched != nullptr) {
            reception.beacons = watched->beacons;
            reception.partial = watched->partial;
        }
        received.push_back(reception);
    }
    // The report states the range, the elements' epoch and the station's place next to the passes,
    // so a reader can tell what the prediction was based on.
    orbit::PassReportContext context;
    context.catalogueNumber = number;
    context.elementsEpoch = model.elements.epochUnixSeconds();
    context.since = query.since;
    context.until = query.until;
    context.minElevation = model.minElevation;
    context.latitude = model.latitude;
    context.longitude = model.longitude;
    context.altitudeMetres = model.altitudeMetres;
    return orbit::passesJson(search.passes, received, context);
}

} // namespace kavetra
