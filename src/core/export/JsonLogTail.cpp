#include "core/export/JsonLogTail.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/telemetry/DailyLogNames.h"
#include "core/telemetry/ReceiveTime.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kavetra {

namespace {

// Far more than the lines of one millisecond.
constexpr size_t tailBytes = 256 * 1024;

// The last bytes of the file; none when it cannot be read (as if it were missing).
std::string tailOf(const std::filesystem::path& file) {
    const FileDescriptor fd = FileDescriptor::open(file.string(), O_RDONLY).file;
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0) {
        return {};
    }
    const auto size = static_cast<size_t>(info.st_size);
    const size_t from = size > tailBytes ? size - tailBytes : 0;
    std::string bytes(size - from, '\0');
    // Every byte up to the end as it was: a short read would leave the newest lines out.
    const IoResult got = readAllAt(fd.get(), bytes.data(), bytes.size(), from);
    if (!got.ok()) {
        return {};
    }
    bytes.resize(got.bytes);
    return bytes;
}

// The receive time and record number of one line; nothing for a line that is not ours.
std::optional<std::pair<std::int64_t, long long>> lineMark(std::string_view line) {
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("rx") ||
        !json["rx"].is_string()) {
        return std::nullopt;
    }
    const auto ms = receiveTimeMilliseconds(json["rx"].get<std::string>());
    if (!ms) {
        return std::nullopt;
    }
    const long long number = json.contains("record") && json["record"].is_number_integer()
                                 ? json["record"].get<long long>()
                                 : 0;
    return std::make_pair(*ms, number);
}

} // namespace

std::optional<JsonLogMark> lastJsonLogMark(const std::filesystem::path& folder, std::int64_t fromMs,
                                           std::int64_t toMs) {
    const std::int64_t firstDay = dayStartMs(fromMs);
    for (std::int64_t day = dayStartMs(toMs); day >= firstDay; day -= dayMs) {
        const std::string bytes =
            tailOf(folder / dailyJsonLogName(std::chrono::system_clock::time_point{
                                std::chrono::milliseconds(day)}));
        // Whole lines only, newest first; the first one of the tail may be cut.
        std::vector<std::string_view> lines;
        size_t end = bytes.rfind('\n');
        while (end != std::string::npos && end > 0) {
            const size_t start = bytes.rfind('\n', end - 1);
            if (start == std::string::npos) {
                if (bytes.size() < tailBytes) {
                    lines.push_back(std::string_view(bytes).substr(0, end));
                }
                break;
            }
            lines.push_back(std::string_view(bytes).substr(start + 1, end - start - 1));
            end = start;
        }
        std::optional<JsonLogMark> mark;
        for (const std::string_view line : lines) {
            const auto found = lineMark(line);
            if (!found) {
                continue;
            }
            if (!mark) {
                mark = JsonLogMark{found->first, 1, found->second};
            } else if (found->first == mark->receivedAtMs) {
                ++mark->linesInMillisecond;
            } else {
                break;
            }
        }
        if (mark) {
            return mark;
        }
    }
    return std::nullopt;
}

} // namespace kavetra
