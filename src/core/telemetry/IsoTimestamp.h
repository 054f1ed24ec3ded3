#pragma once

#include <cstdint>
#include <string>

namespace kavetra {

// "2026-12-13T03:01:40.123Z": ISO 8601 UTC with milliseconds, as the status, the metrics' page,
// the forwarding targets and rejected.jsonl give a moment.
std::string isoTimestamp(std::int64_t msSinceEpoch);

} // namespace kavetra
