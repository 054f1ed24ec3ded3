/*
 * Renders one station snapshot and the process figures as Prometheus exposition text. metricsText
 * drives a MetricsWriter that keeps the text in one string. For each metric it writes the family's
 * HELP and TYPE lines, then zero or more samples, and take hands the whole text back at the end. A
 * family whose value is not known is still announced but gets no sample. metricNumber and
 * metricLabel format every value and label, and skyMetrics adds the satellite's families between
 * the channel values and the process figures.
 */
#include "core/watch/MetricsText.h"

#include "core/telemetry/ChannelKeys.h"

#include <charconv>
#include <cmath>

namespace kavetra {

namespace {

// Accumulates the exposition text in call order; family must come before the samples of the same
// name, because the format wants HELP and TYPE ahead of them.
class MetricsWriter {
public:
    // The help text is appended unescaped, so it must not hold a line feed or the next line would
    // be read as a sample.
    void family(std::string_view name, std::string_view type, std::string_view help) {
        m_text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    // A sample line is "name{labels} value". The labels come already formatted as key="escaped
    // value", and an empty view leaves out the braces: sample("x", 2.5) gives "x 2.5".
    void sample(std::string_view name, double value, std::string_view labels = {}) {
        m_text.append(name);
        if (!labels.empty()) {
            m_text.append("{").append(labels).append("}");
        }
        m_text.append(" ").append(metricNumber(value)).append("\n");
    }
    // Moves the string out and leaves the writer empty, so it is called once, after the last
    // sample.
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

// Keeps the fraction rather than truncating: 1500 ms gives 1.5 seconds.
double seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

// The queue's target names the series, for example target="satnogs", escaped like every label
// value.
std::string targetLabel(const QueueSnapshot& queue) {
    return "target=\"" + metricLabel(queue.target) + "\"";
}

// The satellite's passes: every sample is left out while the station follows none (no
// elements, no place), so that nothing shows a zero it does not know.
void skyMetrics(MetricsWriter& out, const SkySnapshot& sky) {
    // known is false while sky.sky is null. The HELP and TYPE lines below are still written, so
    // the families stay listed, but no sample is added.
    const bool known = sky.known();
    out.family("kavetra_satellite_elevation_degrees", "gauge",
               "The satellite's elevation seen from the station now, degrees (below 0: under "
               "the horizon).");
    if (known && sky.elevation) {
        out.sample("kavetra_satellite_elevation_degrees", *sky.elevation);
    }
    out.family("kavetra_satellite_azimuth_degrees", "gauge",
               "The satellite's azimuth seen from the station now, degrees from north.");
    if (known && sky.azimuth) {
        out.sample("kavetra_satellite_azimuth_degrees", *sky.azimuth);
    }
    out.family("kavetra_next_pass_start_timestamp_seconds", "gauge",
               "When the next pass rises above MIN_ELEVATION, seconds since 1970.");
    out.family("kavetra_next_pass_max_elevation_degrees", "gauge",
               "The highest elevation of the next pass, degrees.");
    if (known && sky.next) {
        out.sample("kavetra_next_pass_start_timestamp_seconds", sky.next->aos);
        out.sample("kavetra_next_pass_max_elevation_degrees", sky.next->maxElevation);
    }
    // Points into sky.recent, whose last entry is the newest watched pass; null when no pass has
    // been watched yet.
    const orbit::WatchedPass* last = sky.recent.empty() ? nullptr : &sky.recent.back();
    out.family("kavetra_last_pass_end_timestamp_seconds", "gauge",
               "When the last pass the station watched set, seconds since 1970.");
    out.family("kavetra_last_pass_max_elevation_degrees", "gauge",
               "The highest elevation of the last pass the station watched, degrees.");
    out.family("kavetra_last_pass_beacons", "gauge",
               "Beacons received during the last pass the station watched.");
    if (known && last != nullptr) {
        out.sample("kavetra_last_pass_end_timestamp_seconds", last->pass.los);
        out.sample("kavetra_last_pass_max_elevation_degrees", last->pass.maxElevation);
        out.sample("kavetra_last_pass_beacons", static_cast<double>(last->beacons));
    }
    out.family("kavetra_passes_total", "counter", "Passes that ended while the station watched.");
    out.family("kavetra_passes_missed_total", "counter",
               "Passes of at least 30 degrees, watched from their rise, that brought no beacon.");
    out.family("kavetra_beacons_outside_passes_total", "counter",
               "Beacons received while no predicted pass went on (wrong elements or place?).");
    // Even these counters, which would be 0 rather than unknown, are left out while the station
    // follows no satellite.
    if (known) {
        out.sample("kavetra_passes_total", static_cast<double>(sky.passesFinished));
        out.sample("kavetra_passes_missed_total", static_cast<double>(sky.passesMissed));
        out.sample("kavetra_beacons_outside_passes_total", static_cast<double>(sky.beaconsOutside));
    }
    out.family("kavetra_elements_epoch_timestamp_seconds", "gauge",
               "The epoch of the satellite's element set, seconds since 1970.");
    out.family("kavetra_elements_stale", "gauge",
               "1 while the element set is more than 14 days old: its passes drift.");
    if (known) {
        // sky.sky is non-null here because known() tested exactly that.
        out.sample("kavetra_elements_epoch_timestamp_seconds",
                   sky.sky->elements.epochUnixSeconds());
        // A bool turned into a 1 or 0 gauge, so it can be alerted on directly.
        out.sample("kavetra_elements_stale", sky.elementsStale ? 1 : 0);
    }
}

} // namespace

namespace {

// The receiver's name, escaped, becomes the source label of its per-receiver samples.
std::string sourceLabel(const SourceSnapshot& source) {
    return "source=\"" + metricLabel(source.name) + "\"";
}

} // namespace

// NaN and the infinities get the spellings the format uses. Any other value goes through
// std::to_chars with no format, which gives the shortest text that reads back to the same double:
// 0.1 gives "0.1" and 3.0 gives "3".
std::string metricNumber(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If to_chars reports an error, the sample carries NaN rather than a cut-off number.
    return error == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

// Escapes only backslash, double quote and line feed: a"b\c becomes a\"b\\c, and a line break
// becomes the two characters \n. Every other byte is copied unchanged.
std::string metricLabel(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            text.push_back('\\');
            text.push_back(c);
        } else if (c == '\n') {
            text.append("\\n");
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::string metricsText(const StationSnapshot& snapshot, const ProcessFigures& process) {
    MetricsWriter out;
    out.family("kavetra_build_info", "gauge", "The station's version.");
    // The value is always 1; the information sits in the version label.
    out.sample("kavetra_build_info", 1, "version=\"" + metricLabel(snapshot.version) + "\"");

    out.family("kavetra_beacons_received_total", "counter",
               "Beacons received since the station started, logged or still waiting for the "
               "KISS log.");
    out.sample("kavetra_beacons_received_total", static_cast<double>(snapshot.beaconsReceived));
    out.family("kavetra_beacons_logged_total", "counter",
               "Beacons written and synced into the daily KISS log since the station started.");
    out.sample("kavetra_beacons_logged_total", static_cast<double>(snapshot.beaconsLogged));
    out.family("kavetra_beacons_waiting_for_log", "gauge",
               "Received beacons that wait because the KISS log cannot be written or synced.");
    out.sample("kavetra_beacons_waiting_for_log", static_cast<double>(snapshot.waitingForLog));
    out.family("kavetra_last_beacon_timestamp_seconds", "gauge",
               "Receive time of the newest beacon, seconds since 1970 (UTC).");
    // Before the first beacon, whether live or found in the logs, there is no sample, so an age
    // alert has nothing to compare with.
    if (snapshot.lastBeaconMs) {
        out.sample("kavetra_last_beacon_timestamp_seconds", seconds(*snapshot.lastBeaconMs));
    }
    // One receiver: the samples without a label, as always; several: one sample each.
    out.family("kavetra_beacons_heard_total", "counter",
               "Beacons a receiver heard since the station started, those another receiver "
               "heard first within the duplicate window included.");
    // With several receivers, each one gets its own sample labelled with its name.
    for (const SourceSnapshot& source : snapshot.sources) {
        out.sample("kavetra_beacons_heard_total", static_cast<double>(source.heard),
                   sourceLabel(source));
    }
    // With a single receiver, the one sample is labelled with the server address and counts every
    // received beacon as heard by it.
    if (snapshot.sources.empty()) {
        out.sample("kavetra_beacons_heard_total", static_cast<double>(snapshot.beaconsReceived),
                   "source=\"" + metricLabel(snapshot.server) + "\"");
    }
    out.family("kavetra_kiss_connected", "gauge", "1 while the KISS server is connected.");
    // With one receiver, the connection state is the snapshot's own and carries no label; with
    // several, the loop below labels each one.
    if (snapshot.sources.empty()) {
        out.sample("kavetra_kiss_connected", snapshot.connected ? 1 : 0);
    }
    for (const SourceSnapshot& source : snapshot.sources) {
        out.sample("kavetra_kiss_connected", source.connected ? 1 : 0, sourceLabel(source));
    }
    out.family("kavetra_kiss_reconnects_total", "counter",
               "Connections to the KISS server made again after a loss, since start.");
    if (snapshot.sources.empty()) {
        out.sample("kavetra_kiss_reconnects_total", static_cast<double>(snapshot.reconnects));
    }
    for (const SourceSnapshot& source : snapshot.sources) {
        out.sample("kavetra_kiss_reconnects_total", static_cast<double>(source.reconnects),
                   sourceLabel(source));
    }

    out.family("kavetra_forward_queue_length", "gauge",
               "Beacons waiting in the durable queue of a forwarding target.");
    for (const QueueSnapshot& queue : snapshot.queues) {
        out.sample("kavetra_forward_queue_length", static_cast<double>(queue.waiting),
                   targetLabel(queue));
    }
    out.family("kavetra_forward_oldest_waiting_timestamp_seconds", "gauge",
               "Receive time of the oldest beacon waiting for a target, seconds since 1970.");
    for (const QueueSnapshot& queue : snapshot.queues) {
        // A queue with nothing waiting has no oldest time, so it gets no sample rather than a 0
        // that would look like a very old beacon.
        if (queue.oldestMs) {
            out.sample("kavetra_forward_oldest_waiting_timestamp_seconds", seconds(*queue.oldestMs),
                       targetLabel(queue));
        }
    }
    out.family("kavetra_forward_delivered_total", "counter",
               "Beacons a target has taken since start.");
    for (const QueueSnapshot& queue : snapshot.queues) {
        out.sample("kavetra_forward_delivered_total", static_cast<double>(queue.delivered),
                   targetLabel(queue));
    }
    out.family("kavetra_forward_rejected_total", "counter",
               "Beacons a target refused for good since start.");
    for (const QueueSnapshot& queue : snapshot.queues) {
        out.sample("kavetra_forward_rejected_total", static_cast<double>(queue.rejected),
                   targetLabel(queue));
    }

    out.family("kavetra_channel_value", "gauge",
               "The newest beacon's telemetry, each channel in its unit.");
    // Only after a beacon has been seen; each of the channelCount channels is then a sample
    // labelled with its channel key.
    if (snapshot.lastRecord) {
        for (int channel = 0; channel < channelCount; ++channel) {
            out.sample("kavetra_channel_value", snapshot.lastRecord->channelValues[channel],
                       "channel=\"" + std::string(channelKey(channel)) + "\"");
        }
    }

    // The sky families come after the channel values and before the process figures; placing them
    // elsewhere would only change the order of the output.
    skyMetrics(out, snapshot.sky);

    out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    // Left out when the system gives no resident size.
    if (process.residentBytes) {
        out.sample("process_resident_memory_bytes", *process.residentBytes);
    }
    out.family("process_cpu_seconds_total", "counter", "User and system CPU time in seconds.");
    if (process.cpuSeconds) {
        out.sample("process_cpu_seconds_total", *process.cpuSeconds);
    }
    out.family("process_start_time_seconds", "gauge",
               "Start time of the process, seconds since 1970.");
    // If the system gives no start time, the station's own start time is used instead, so this
    // gauge is always present.
    if (process.startTimeSeconds) {
        out.sample("process_start_time_seconds", *process.startTimeSeconds);
    } else {
        out.sample("process_start_time_seconds", seconds(snapshot.startMs));
    }
    // The writer is not used after this.
    return out.take();
}

} // namespace kavetra
