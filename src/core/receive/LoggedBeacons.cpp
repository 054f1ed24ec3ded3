#include "core/receive/LoggedBeacons.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"
#include "core/kiss/Kiss.h"
#include "core/kiss/LiveBeaconStream.h"
#include "core/readers/KissLogReader.h"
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
class LogWalker final : public KissLogFrameSink {
public:
    LogWalker(std::int64_t fromMs, const std::function<void(const LoggedBeacon&)>& beacon)
        : m_fromMs(fromMs), m_beacon(beacon) {}

    void frame(const KissLogFrame& frame) override {
        // The live road takes a frame only once its closing FEND came.
        if (frame.size == 0 || frame.cutOff) {
            return;
        }
        const auto command = static_cast<unsigned char>(frame.head.front());
        if (command == timestampCommand) {
            // The text as the road wrote it, whole: no longer text is a receive time.
            if (frame.size <= frame.head.size()) {
                m_current.receiveTimeText = frame.head.substr(1);
                m_time = receiveTimeMilliseconds(m_current.receiveTimeText);
            } else {
                m_time.reset();
            }
            return;
        }
        if (frame.size != LiveBeaconStream::beaconBodySize || !isKissDataCommand(command) ||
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
        m_current.frame = frame.head.substr(1);
        m_beacon(m_current);
        ++m_handedOn;
    }

    long long handedOn() const { return m_handedOn; }

private:
    std::int64_t m_fromMs;
    const std::function<void(const LoggedBeacon&)>& m_beacon;
    LoggedBeacon m_current;
    std::optional<std::int64_t> m_time;
    std::optional<std::int64_t> m_lastMs;
    long long m_handedOn = 0;
};

// 0, or the errno of the open or read that failed; a log that is not there is none.
int readLog(const std::string& path, LogWalker& walker) {
    const auto [file, opened] = FileDescriptor::open(path, O_RDONLY);
    if (opened != 0) {
        return opened == ENOENT ? 0 : opened;
    }
    // Each log is read on its own: a frame cut off at the end of one does not run on into the
    // next day's.
    KissLogFrameReader reader(walker);
    std::string piece(readPiece, '\0');
    for (;;) {
        const IoResult got = readSome(file.get(), piece.data(), piece.size());
        if (!got.ok()) {
            return got.error;
        }
        if (got.bytes == 0) {
            reader.finish();
            return 0;
        }
        reader.feed(std::string_view(piece.data(), got.bytes));
    }
}

} // namespace

LoggedBeaconsRead readLoggedBeacons(const std::filesystem::path& folder, std::int64_t fromMs,
                                    std::int64_t toMs,
                                    const std::function<void(const LoggedBeacon&)>& beacon) {
    LogWalker walker(fromMs, beacon);
    const DailyKissLog logs(folder);
    LoggedBeaconsRead read;
    for (std::int64_t day = dayStartMs(fromMs); day <= toMs && read.ok(); day += dayMs) {
        const std::string log =
            logs.pathFor(std::chrono::system_clock::time_point{std::chrono::milliseconds(day)});
        if (const int error = readLog(log, walker); error != 0) {
            read.error = fileErrorText(log, error);
        }
    }
    read.beacons = walker.handedOn();
    return read;
}

} // namespace kavetra
