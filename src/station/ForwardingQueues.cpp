#include "station/StationStatus.h"

namespace kavetra {

// The station forwards nothing yet, so there are no queues to count. The forwarding's durable
// queues live in the state folder; this is where --status learns their lengths.
std::vector<QueueLength> forwardingQueueLengths(const std::filesystem::path& /*stateFolder*/) {
    return {};
}

} // namespace kavetra
