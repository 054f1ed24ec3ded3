#pragma once

#include "core/forward/QueuedBeacon.h"
#include "core/orbit/RecordPositions.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/RecordStore.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kavetra {

// "kavetra,station=<tag> <key>=<value>,... ,flags=<byte>i <time>\n": one point of InfluxDB line
// protocol per beacon, the 35 channels as float fields under their channel keys. The station tag
// is the callsign ("unknown" when empty) with blanks, commas and equals signs escaped; the protocol
// cannot carry a line end or (in InfluxDB 1.x) a backslash faithfully, so those become "_".
// Values that the protocol cannot carry (NaN, infinities) are left out. With a position, the
// point below the satellite follows the channels as the float fields lat and lon (degrees), for
// a map panel.
std::string influxLine(std::string_view station, const std::array<double, channelCount>& values,
                       unsigned char flags, std::int64_t timestamp,
                       const orbit::RecordPosition* position = nullptr);

// The point's time in nanoseconds: the one fixed when the beacon was queued (its place among
// the beacons of its millisecond, see pointTimeNs()), kept in the queue record. InfluxDB keeps
// one point per series and time, so two beacons received in the same millisecond (one read of a
// TNC's backlog) must not share it, and the same beacon sent again after a restart must get the
// same time and overwrite itself instead of doubling. A beacon queued without one (by an
// earlier version) gets the milliseconds and below them a number taken from its bytes.
std::int64_t influxTimestampNs(const QueuedBeacon& beacon);

// Decodes queued frames into points. Holds one record store for all calls, so a batch costs no
// allocation per beacon.
class InfluxPointWriter {
public:
    InfluxPointWriter();

    // The satellite's positions at the beacons' receive times, in the points; none: no position.
    void setPositions(std::shared_ptr<const orbit::RecordPositions> positions) {
        m_positions = std::move(positions);
    }

    // The lines of all beacons, in order, each ending in LF, timed by influxTimestampNs (the
    // write URL takes precision=ns).
    std::string lines(std::string_view station, std::span<const QueuedBeacon> beacons);

private:
    RecordStore m_store;
    std::string m_receiveTime;
    DiagnosticLog m_diagnostics{0};
    std::shared_ptr<const orbit::RecordPositions> m_positions;
};

} // namespace kavetra
