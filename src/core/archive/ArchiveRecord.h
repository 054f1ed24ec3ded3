#pragma once

#include "core/orbit/RecordPositions.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/telemetry/TelemetryRecord.h"

#include <optional>
#include <string>

namespace kavetra {

// A record on its way from a reader to the outputs, with what sorting and leaving out copies
// need to know about it.
struct ArchiveRecord {
    TelemetryRecord record;
    // The beacon's frame: header and payload bytes; empty for a text dump block.
    std::string frame;
    bool textDump = false;
    // The receive time of record.rxTimeText; none when it cannot be read (or when nobody asks).
    std::optional<UtcMilliseconds> time;
    // The satellite's position at the receive time, when the run was asked for them
    // (ArchiveRequest::recordPositions) and the reader knew the time; none otherwise.
    std::optional<orbit::RecordPosition> position;
};

} // namespace kavetra
