#include "core/forward/InfluxLine.h"

#include "core/forward/QueueFileFormat.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/ChannelKeys.h"

#include <charconv>
#include <cmath>

namespace kavetra {

namespace {

// The flag byte is the payload's fifth byte, after the frame's two header bytes.
constexpr size_t flagByteInFrame = 2 + 4;
constexpr size_t frameHeaderSize = 2;

void appendTag(std::string& out, std::string_view text) {
    if (text.empty()) {
        out.append("unknown");
        return;
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // InfluxDB 1.x keeps a backslash that escapes nothing, and one before a blank or the
        // end would swallow the separator: like a line end, it cannot be carried faithfully.
        if (c < 0x20 || c == 0x7F || ch == '\\') {
            out.push_back('_');
            continue;
        }
        if (ch == ' ' || ch == ',' || ch == '=') {
            out.push_back('\\');
        }
        out.push_back(ch);
    }
}

template <typename Number> void appendNumber(std::string& out, Number value) {
    std::array<char, 32> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc()) {
        out.append(digits.data(), end);
    }
}

} // namespace

std::string influxLine(std::string_view station, const std::array<double, channelCount>& values,
                       unsigned char flags, std::int64_t timestamp,
                       const orbit::RecordPosition* position) {
    std::string line = "kavetra,station=";
    line.reserve(1024);
    appendTag(line, station);
    line.push_back(' ');
    for (int i = 0; i < channelCount; ++i) {
        const double value = values[static_cast<size_t>(i)];
        if (!std::isfinite(value)) {
            continue;
        }
        line.append(channelKey(i)).push_back('=');
        // The shortest text that reads back as the same double, never in the user's locale.
        appendNumber(line, value);
        line.push_back(',');
    }
    if (position != nullptr && std::isfinite(position->latitude) &&
        std::isfinite(position->longitude)) {
        line.append("lat=");
        appendNumber(line, position->latitude);
        line.append(",lon=");
        appendNumber(line, position->longitude);
        line.push_back(',');
    }
    line.append("flags=");
    appendNumber(line, static_cast<unsigned>(flags));
    line.append("i ");
    appendNumber(line, timestamp);
    line.push_back('\n');
    return line;
}

std::int64_t influxTimestampNs(const QueuedBeacon& beacon) {
    if (beacon.pointTimeNs != 0) {
        return beacon.pointTimeNs;
    }
    return beacon.receivedAtMs * 1'000'000 +
           static_cast<std::int64_t>(queue_format::crc32(beacon.frame) % 1'000'000);
}

InfluxPointWriter::InfluxPointWriter() = default;

std::string InfluxPointWriter::lines(std::string_view station,
                                     std::span<const QueuedBeacon> beacons) {
    std::string text;
    for (const QueuedBeacon& beacon : beacons) {
        m_store.clearStore();
        ReadingContext context{m_store, m_receiveTime, m_diagnostics};
        const std::string_view frame = beacon.frame;
        const std::string_view payload =
            frame.size() > frameHeaderSize ? frame.substr(frameHeaderSize) : std::string_view();
        // A short frame still gives what it holds; the rest of its channels stay 0.
        (void)decodeBeacon(payload, context);
        const unsigned char flags =
            frame.size() > flagByteInFrame ? static_cast<unsigned char>(frame[flagByteInFrame]) : 0;
        std::optional<orbit::RecordPosition> position;
        if (m_positions) {
            position = m_positions->exactAt(static_cast<double>(beacon.receivedAtMs) / 1000.0);
        }
        text += influxLine(station, m_store.recordAt(1).channelValues, flags,
                           influxTimestampNs(beacon), position ? &*position : nullptr);
    }
    return text;
}

} // namespace kavetra
