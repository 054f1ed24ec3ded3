#pragma once

#include "core/telemetry/ChannelTable.h"

#include <array>
#include <string>

namespace kavetra {

// One decoded beacon, or one block of a text dump.
struct TelemetryRecord {
    // The satellite's real-time clock as written by dateTimeText; empty when the source has none.
    std::string rtcText;
    // Eight characters '0'/'1', most significant bit of the flag byte first; empty without one.
    std::string subsystemFlags;
    // A copy of the receive time that was current when the record was decoded.
    std::string rxTimeText;
    std::array<double, channelCount> channelValues{};

    void reset() {
        // clear() keeps the strings' buffers, so refilling a reused record allocates nothing.
        rtcText.clear();
        subsystemFlags.clear();
        rxTimeText.clear();
        channelValues.fill(0.0);
    }
};

} // namespace kavetra
