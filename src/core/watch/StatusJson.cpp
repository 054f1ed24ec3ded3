/*
 * Builds the JSON answers of the status page and of the health check from one StationSnapshot.
 * statusJson assembles an nlohmann ordered_json tree, whose keys keep the order they are inserted
 * in, using small helpers for the record, the queues, the channel list and the sky. It calls
 * healthReport to fill its health block. healthReport turns the log, the JSON log and the queue
 * bounds into a list of reasons, and also builds a health JSON of its own. Missing times become
 * null rather than an empty text, and both texts are written by dump.
 */
#include "core/watch/StatusJson.h"

#include "core/orbit/PassReport.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/IsoTimestamp.h"
#include "core/view/RecordViewRules.h"
#include "core/view/RecordViewTexts.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kavetra {

namespace {

using Json = nlohmann::ordered_json;

// An ISO timestamp when the time is known, JSON null otherwise.
Json timeOrNull(const std::optional<std::int64_t>& ms) {
    return ms ? Json(isoTimestamp(*ms)) : Json(nullptr);
}

// Indent -1 gives compact output on a single line. With ensure_ascii false, non-ASCII text stays
// as it is. The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler
// would throw.
std::string dump(const Json& json) {
    // Texts from conf.ini or a record may hold bytes that are not UTF-8: they must not stop
    // the answer.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Panel::Hidden, and any value the switch does not list, falls through to "hidden".
std::string_view panelKey(Panel panel) {
    switch (panel) {
    case Panel::Com:
        return "com";
    case Panel::Eps:
        return "eps";
    case Panel::Adcs1:
        return "adcs1";
    case Panel::Adcs2:
        return "adcs2";
    case Panel::Ais1:
        return "ais1";
    case Panel::Ais2:
        return "ais2";
    case Panel::Hidden:
        break;
    }
    return "hidden";
}

// The texts come from RecordViewTexts filled for this record. Each channel carries both the
// formatted text and the raw value, so the page can show the one and chart the other.
Json recordJson(const TelemetryRecord& record, long long sequence) {
    RecordViewTexts view = RecordViewTexts::initial();
    view.showValues(record, ".");
    Json channels = Json::array();
    for (int channel = 0; channel < channelCount; ++channel) {
        const ChannelInfo& info = ChannelTable::channel(channel);
        channels.push_back(
            {{"key", channelKey(channel)},
             {"panel", panelKey(info.panel)},
             {"panelCaption", info.panel == Panel::Hidden ? std::string_view("Other")
                                                          : ChannelTable::panelCaption(info.panel)},
             {"caption", view.captions[channel]},
             {"unit", view.units[channel]},
             {"text", view.values[channel]},
             {"value", record.channelValues[channel]}});
    }
    const std::string rxLabel = rxLabelText(record.rxTimeText);
    // The difference between the satellite's clock and the receive time; null when clockDifference
    // gives none.
    const auto difference = clockDifference(record.rtcText, rxLabel);
    // EPS, COM, ADCS1, ADCS2, AIS1, AIS2: set, clear, or unknown without flags.
    static constexpr std::array<const char*, lampCount> lampNames{"EPS",   "COM",  "ADCS1",
                                                                  "ADCS2", "AIS1", "AIS2"};
    Json lamps = Json::array();
    // An empty flag string makes every lamp "unknown". Otherwise, a lamp past the end of the
    // string counts as clear: flags "101" give EPS set, COM clear, ADCS1 set, and the other three
    // clear.
    for (int lamp = 0; lamp < lampCount; ++lamp) {
        const bool known = !record.subsystemFlags.empty();
        const bool set = static_cast<size_t>(lamp) < record.subsystemFlags.size() &&
                         record.subsystemFlags[static_cast<size_t>(lamp)] == '1';
        lamps.push_back({{"name", lampNames[static_cast<size_t>(lamp)]},
                         {"state", !known ? "unknown"
                                   : set  ? "set"
                                          : "clear"}});
    }
    // number is the beacon's sequence since start, which is 0 for a record found in the logs at
    // start.
    return {{"number", sequence},
            {"rtc", record.rtcText},
            {"rx", record.rxTimeText},
            {"rxLabel", rxLabel},
            {"difference", difference ? Json(*difference) : Json(nullptr)},
            {"flags", record.subsystemFlags},
            {"lamps", std::move(lamps)},
            {"channels", std::move(channels)}};
}

// The channels a chart can show, in table order.
Json channelList() {
    // Uses the table's own caption and unit, not the view's, because no record is involved.
    Json list = Json::array();
    for (int channel = 0; channel < channelCount; ++channel) {
        const ChannelInfo& info = ChannelTable::channel(channel);
        list.push_back(
            {{"key", channelKey(channel)}, {"caption", info.caption}, {"unit", info.unit}});
    }
    return list;
}

// The fields the page and the health check share; the bounds are left out here.
Json queueJson(const QueueSnapshot& queue) {
    return {{"target", queue.target},        {"name", queue.name},
            {"waiting", queue.waiting},      {"oldest", timeOrNull(queue.oldestMs)},
            {"delivered", queue.delivered},  {"rejected", queue.rejected},
            {"lastAnswer", queue.lastAnswer}};
}

// Why a queue is past its bounds; empty while it is within them.
std::string queueTrouble(const QueueSnapshot& queue, std::int64_t nowMs) {
    // A bound of 0 means there is no bound. Full means the queue has reached its bound: with
    // maxBeacons 1000 and 1000 waiting, this gives "<name> queue is full (1000 beacons)".
    if (queue.maxBeacons > 0 && queue.waiting >= queue.maxBeacons) {
        return queue.name + " queue is full (" + std::to_string(queue.waiting) + " beacons)";
    }
    // Needs both a bound and an oldest time. With maxAgeMs 3600000, a beacon waiting for exactly
    // an hour already counts as too old.
    if (queue.maxAgeMs > 0 && queue.oldestMs && nowMs - *queue.oldestMs >= queue.maxAgeMs) {
        return queue.name + " queue holds beacons older than its limit";
    }
    return {};
}

Json watchedJson(const orbit::WatchedPass& watched) {
    return Json(orbit::passJson(watched.pass, {watched.beacons, watched.partial}));
}

// The passes as the page shows them; "missing" says why there are none.
Json skyJson(const SkySnapshot& sky) {
    // Without elements or place, only the reason is sent, so the page shows no zero positions.
    if (!sky.known()) {
        return {{"missing", sky.missing}};
    }
    Json recent = Json::array();
    for (const orbit::WatchedPass& watched : sky.recent) {
        recent.push_back(watchedJson(watched));
    }
    return {
        {"missing", ""},
        {"norad_id", sky.sky->elements.catalogueNumber},
        {"elements",
         {{"epoch", orbit::isoUtcTenths(sky.sky->elements.epochUnixSeconds())},
          {"stale", sky.elementsStale},
          {"source", sky.elementsSource},
          {"problem", sky.elementsProblem}}},
        {"station",
         {{"latitude", sky.sky->latitude},
          {"longitude", sky.sky->longitude},
          {"altitude", sky.sky->altitudeMetres},
          {"min_elevation", sky.sky->minElevation}}},
        {"elevation", sky.elevation ? Json(std::round(*sky.elevation * 100) / 100) : Json(nullptr)},
        {"azimuth", sky.azimuth ? Json(std::round(*sky.azimuth * 100) / 100) : Json(nullptr)},
        {"current", sky.current ? watchedJson(*sky.current) : Json(nullptr)},
        {"next", sky.next ? Json(orbit::passJson(*sky.next)) : Json(nullptr)},
        {"recent", std::move(recent)},
        {"passes", sky.passesFinished},
        {"missed", sky.passesMissed},
        {"outside", sky.beaconsOutside},
        {"error", sky.error},
    };
}

} // namespace

std::string statusJson(const StationSnapshot& snapshot) {
    Json perDay = Json::array();
    for (const DayCount& day : snapshot.perDay) {
        perDay.push_back({{"day", day.day}, {"count", day.count}});
    }
    Json queues = Json::array();
    for (const QueueSnapshot& queue : snapshot.queues) {
        queues.push_back(queueJson(queue));
    }
    Json sources = Json::array();
    for (const SourceSnapshot& source : snapshot.sources) {
        sources.push_back({{"name", source.name},
                           {"address", source.address},
                           {"kind", source.serial ? "serial" : "tcp"},
                           {"connected", source.connected},
                           {"since", timeOrNull(source.connectionSinceMs)},
                           {"reconnects", source.reconnects},
                           {"lastReason", source.disconnectReason},
                           {"heard", source.heard},
                           {"heardToday", source.heardToday}});
    }
    // Computed once here, so the page's health block uses the same reasons as healthReport.
    const HealthReport health = healthReport(snapshot);
    Json json = {
        {"health", {{"ok", health.healthy}, {"reasons", health.reasons}}},
        {"station",
         {{"callsign", snapshot.callsign},
          {"version", snapshot.version},
          {"process", snapshot.processId},
          {"started", isoTimestamp(snapshot.startMs)},
          {"starts", snapshot.starts},
          {"uncleanStops", snapshot.uncleanStops}}},
        {"connection",
         {{"server", snapshot.server},
          {"connected", snapshot.connected},
          {"since", timeOrNull(snapshot.connectionSinceMs)},
          {"reconnects", snapshot.reconnects},
          {"lastReason", snapshot.disconnectReason},
          {"nextAttempt", timeOrNull(snapshot.nextAttemptMs)},
          {"sources", std::move(sources)}}},
        {"now", isoTimestamp(snapshot.takenMs)},
        {"lastBeacon", timeOrNull(snapshot.lastBeaconMs)},
        {"lastBeaconAgeSeconds", snapshot.lastBeaconMs
                                     ? Json((snapshot.takenMs - *snapshot.lastBeaconMs) / 1000)
                                     : Json(nullptr)},
        {"beaconsReceived", snapshot.beaconsReceived},
        {"beaconsToday", snapshot.beaconsToday},
        {"perDay", std::move(perDay)},
        {"log",
         {{"folder", snapshot.logFolder},
          {"writing", snapshot.logProblem.empty() && snapshot.waitingForLog == 0},
          {"waiting", snapshot.waitingForLog},
          {"problem", snapshot.logProblem},
          {"freeBytes", snapshot.logFreeBytes ? Json(*snapshot.logFreeBytes) : Json(nullptr)},
          {"jsonProblem", snapshot.jsonLogProblem},
          {"jsonWaiting", snapshot.jsonWaiting}}},
        {"queues", std::move(queues)},
        {"channels", channelList()},
        {"record", snapshot.lastRecord ? recordJson(*snapshot.lastRecord, snapshot.lastSequence)
                                       : Json(nullptr)},
        {"sky", skyJson(snapshot.sky)},
    };
    return dump(json);
}

// Reasons come in a fixed order: the KISS log, the JSON log, then each queue in snapshot order. A
// lost KISS connection shows only in checks.kiss.ok and adds no reason, so it does not make the
// report failing.
HealthReport healthReport(const StationSnapshot& snapshot) {
    HealthReport report;
    std::vector<std::string>& reasons = report.reasons;
    const bool logWrites = snapshot.logProblem.empty() && snapshot.waitingForLog == 0;
    if (!logWrites) {
        // For example "the KISS log cannot be written: <problem> (3 beacons waiting)". With
        // beacons waiting but no problem text, the part after the colon is left out.
        reasons.push_back(
            "the KISS log cannot be written" +
            (snapshot.logProblem.empty() ? std::string() : ": " + snapshot.logProblem) + " (" +
            std::to_string(snapshot.waitingForLog) + " beacons waiting)");
    }
    if (!snapshot.jsonLogProblem.empty()) {
        reasons.push_back("the JSON log cannot be written: " + snapshot.jsonLogProblem + " (" +
                          std::to_string(snapshot.jsonWaiting) + " lines waiting)");
    }
    Json queues = Json::array();
    for (const QueueSnapshot& queue : snapshot.queues) {
        const std::string trouble = queueTrouble(queue, snapshot.takenMs);
        if (!trouble.empty()) {
            reasons.push_back(trouble);
        }
        // Each queue's check is its queueJson with an ok flag added, true when queueTrouble found
        // nothing.
        Json check = queueJson(queue);
        check["ok"] = trouble.empty();
        queues.push_back(std::move(check));
    }
    // Healthy exactly when no reason was collected.
    report.healthy = reasons.empty();
    const Json json = {
        {"status", report.healthy ? "ok" : "failing"},
        {"reasons", reasons},
        {"checks",
         {{"kiss",
           {{"ok", snapshot.connected},
            {"server", snapshot.server},
            {"connected", snapshot.connected},
            {"since", timeOrNull(snapshot.connectionSinceMs)}}},
          {"log",
           {{"ok", logWrites},
            {"folder", snapshot.logFolder},
            {"waiting", snapshot.waitingForLog},
            {"problem", snapshot.logProblem}}},
          {"queues", std::move(queues)}}},
    };
    // Stored as text, written with the same dump settings as the status page.
    report.json = dump(json);
    return report;
}

} // namespace kavetra
