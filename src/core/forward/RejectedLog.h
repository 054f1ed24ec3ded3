#pragma once

#include "core/forward/QueuedBeacon.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kavetra {

// One line of rejected.jsonl, LF included:
// {"target":"…","frame":"<hex>","received":"<ISO 8601>","status":400,"body":"…"}.
// The body's bytes are taken as UTF-8 where they are, others become U+FFFD; a body beyond
// maxRejectedBody bytes is cut there (an error page must not fill the disk).
inline constexpr size_t maxRejectedBody = 65536;
std::string rejectedLine(std::string_view target, const QueuedBeacon& beacon, int status,
                         std::string_view body);

// What became of a line for the rejected beacons' file.
struct RejectedLineWrite {
    // "<file>: <the system's reason>" when the line is not durably in the file; empty when it is.
    std::string error;

    bool ok() const { return error.empty(); }
};

// Appends the line to the file and makes it durable before the beacon may leave its queue.
RejectedLineWrite appendDurably(const std::filesystem::path& file, std::string_view line);

} // namespace kavetra
