#pragma once

#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/TelemetryRecord.h"

#include <string_view>

namespace kavetra {

// Takes records one by one as a reader completes them, for a consumer that writes them out as
// they are read instead of keeping them: a whole archive does not fit into any store.
class RecordSink {
public:
    virtual ~RecordSink() = default;

    // One complete record. `frame` is the beacon's frame as received, the two header bytes and
    // the payload (92 bytes for a whole beacon: a KISS frame's bytes after its command byte, a
    // SatNOGS line's hex); empty for a text dump block, which has no frame.
    virtual void recordRead(const TelemetryRecord& record, std::string_view frame) = 0;
};

// Called by the readers once the store's newest record is complete: with a sink in the context
// the record goes to it and leaves the store, so that the store never fills. Without a sink
// nothing happens.
inline void handOverNewestRecord(ReadingContext& context, std::string_view frame) {
    if (context.sink == nullptr || context.store.recordCount() == 0) {
        return;
    }
    context.sink->recordRead(context.store.recordAt(context.store.recordCount()), frame);
    context.store.clearStore();
}

} // namespace kavetra
