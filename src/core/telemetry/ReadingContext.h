#pragma once

#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/RecordStore.h"

#include <string>

namespace kavetra {

class RecordSink;

// What every frame source reads into: the store, the receive time that the next decoded record
// takes (it carries over from frame to frame and from file to file), and the diagnostic log.
struct ReadingContext {
    RecordStore& store;
    std::string& receiveTimeText;
    DiagnosticLog& diagnostics;
    // When set, every record goes to it as soon as it is complete (handOverNewestRecord) instead
    // of staying in the store.
    RecordSink* sink = nullptr;
};

} // namespace kavetra
