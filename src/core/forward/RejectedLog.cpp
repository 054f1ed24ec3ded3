#include "core/forward/RejectedLog.h"

#include "core/forward/SatnogsForm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kavetra {

std::string rejectedLine(std::string_view target, const QueuedBeacon& beacon, int status,
                         std::string_view body) {
    nlohmann::ordered_json line;
    line["target"] = std::string(target);
    line["frame"] = frameHex(beacon.frame);
    line["received"] = isoTimestamp(beacon.receivedAtMs);
    line["status"] = status;
    line["body"] = std::string(body.substr(0, maxRejectedBody));
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool appendDurably(const std::filesystem::path& file, std::string_view line, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = file.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    bool ok = true;
    while (ok && !line.empty()) {
        const ssize_t written = ::write(fd, line.data(), line.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            line.remove_prefix(static_cast<size_t>(written));
        }
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (!ok) {
        error = file.string() + ": " + std::generic_category().message(errno);
    }
    ::close(fd);
    return ok;
}

} // namespace kavetra
