#include "core/receive/LoggedBeacons.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"
#include "core/kiss/Kiss.h"
#include "core/kiss/KissLogWriter.h"
#include "core/kiss/KissStreamDeframer.h"
#include "core/kiss/LiveBeaconStream.h"
#include "core/receive/DailyKissLog.h"
#include "core/telemetry/ReceiveTime.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>

namespace kavetra {

namespace {

constexpr size_t readPiece = 1 << 20;

// Follows the frames of the logs: a timestamp frame sets the time of the beacons after it.
class LogWalker {
public:
    LogWalker(std::int64_t fromMs, const std::function<void(const LoggedBeacon&)>& beacon)
        : m_fromMs(fromMs), m_beacon(beacon) {}

    void frame(const std::string& received) {
        const std::string body = frameBody(received);
        if (body.empty()) {
            return;
        }
        const auto command = static_cast<unsigned char>(body.front());
        if (command == timestampCommand) {
            m_current.receiveTimeText = body.substr(1);
            m_time = receiveTimeMilliseconds(m_current.receiveTimeText);
            return;
        }
        if (body.size() != LiveBeaconStream::beaconBodySize || !isKissDataCommand(command) ||
            !m_time) {
            return;
        }
        m_current.indexInMillisecond =
            m_lastMs && *m_lastMs == *m_time ? m_current.indexInMillisecond + 1 : 0;
        m_lastMs = m_time;
        // One receive time per beacon: a second beacon after the same timestamp frame has none.
        m_current.receivedAtMs = *m_time;
        m_time.reset();
        if (m_current.receivedAtMs < m_fromMs) {
            return;
        }
        m_current.frame = body.substr(1);
        m_beacon(m_current);
    }

private:
    std::int64_t m_fromMs;
    const std::function<void(const LoggedBeacon&)>& m_beacon;
    LoggedBeacon m_current;
    std::optional<std::int64_t> m_time;
    std::optional<std::int64_t> m_lastMs;
};

std::string readLog(const std::string& path, LogWalker& walker) {
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY);
    if (!file) {
        return errno == ENOENT ? std::string() : fileErrorText(path, errno);
    }
    KissStreamDeframer deframer;
    std::string piece(readPiece, '\0');
    for (;;) {
        const IoResult got = readSome(file.get(), piece.data(), piece.size());
        if (!got.ok()) {
            return fileErrorText(path, got.error);
        }
        if (got.bytes == 0) {
            return {};
        }
        for (const std::string& frame : deframer.feed(std::string_view(piece.data(), got.bytes))) {
            walker.frame(frame);
        }
    }
}

} // namespace

std::string readLoggedBeacons(const std::filesystem::path& folder, std::int64_t fromMs,
                              std::int64_t toMs,
                              const std::function<void(const LoggedBeacon&)>& beacon) {
    LogWalker walker(fromMs, beacon);
    const DailyKissLog logs(folder);
    for (std::int64_t day = dayStartMs(fromMs); day <= toMs; day += dayMs) {
        const std::chrono::system_clock::time_point start{std::chrono::milliseconds(day)};
        if (std::string failure = readLog(logs.pathFor(start), walker); !failure.empty()) {
            return failure;
        }
    }
    return {};
}

} // namespace kavetra
