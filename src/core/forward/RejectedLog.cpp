/*
 * Builds the JSON line kept for a beacon that a target rejected, and appends such a line to a
 * file, synced before returning. rejectedLine does no I/O; appendDurably does the writing and
 * turns a failing errno into text.
 */
#include "core/forward/RejectedLog.h"

#include "core/forward/SatnogsForm.h"
#include "core/io/AppendFile.h"
#include "core/io/SystemError.h"
#include "core/telemetry/IsoTimestamp.h"

#include <nlohmann/json.hpp>

namespace kavetra {

std::string rejectedLine(std::string_view target, const QueuedBeacon& beacon, int status,
                         std::string_view body) {
    // ordered_json keeps insertion order, so every line reads target, frame, received, status,
    // body.
    nlohmann::ordered_json line;
    line["target"] = std::string(target);
    line["frame"] = frameHex(beacon.frame);
    line["received"] = isoTimestamp(beacon.receivedAtMs);
    line["status"] = status;
    line["body"] = std::string(body.substr(0, maxRejectedBody));
    // Compact output without ASCII escaping; the replace handler keeps a body with bad UTF-8 from
    // throwing.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RejectedLineWrite appendDurably(const std::filesystem::path& file, std::string_view line) {
    RejectedLineWrite write;
    if (const int failed = appendAndSync(file, {&line, 1}, 0644); failed != 0) {
        write.error = fileErrorText(file, failed);
    }
    return write;
}

} // namespace kavetra
