#include "apps/station/DailyLogCatchUp.h"

#include "apps/station/JsonLogListener.h"
#include "core/export/JsonLines.h"
#include "core/export/JsonLogTail.h"
#include "core/receive/DailyLogCatchUp.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "live/ForwardService.h"

#include <array>
#include <memory>
#include <optional>

namespace kavetra {

namespace {

// The JSON log as a follower of the daily KISS log: the lines after its newest one are made
// from the logged beacons.
class JsonLogCatchUp : public DailyLogFollower {
public:
    JsonLogCatchUp(const std::filesystem::path& logFolder, std::int64_t nowMs,
                   JsonLogListener* jsonLog)
        : m_jsonLog(jsonLog) {
        if (m_jsonLog != nullptr) {
            const std::int64_t fromMs =
                nowMs -
                std::chrono::duration_cast<std::chrono::milliseconds>(catchUpWindow).count();
            // A JSON log without any line of the last day: one that was just turned on, or
            // removed on purpose; it is not filled from the past.
            m_mark = lastJsonLogMark(logFolder, fromMs, nowMs);
        }
    }

    long long linesAdded() const { return m_lines; }

    bool wantsCatchUp() const override { return m_mark.has_value(); }

    void catchUp(const LoggedBeacon& beacon) override {
        if (beacon.receivedAtMs < m_mark->receivedAtMs ||
            (beacon.receivedAtMs == m_mark->receivedAtMs &&
             beacon.indexInMillisecond < m_mark->linesInMillisecond)) {
            return;
        }
        m_store->clearStore();
        m_receiveTime = beacon.receiveTimeText;
        ReadingContext context{*m_store, m_receiveTime, m_diagnostics};
        (void)decodeBeacon(std::string_view(beacon.frame).substr(2), context);
        // Numbered by the JSON log itself: on from the day's file, as kavetra-decode numbers it.
        m_jsonLog->catchUp(
            m_store->recordAt(1),
            std::chrono::system_clock::time_point{std::chrono::milliseconds(beacon.receivedAtMs)});
        ++m_lines;
    }

    void finishCatchUp() override {
        if (m_lines > 0) {
            m_jsonLog->commit();
        }
    }

private:
    JsonLogListener* m_jsonLog;
    std::optional<JsonLogMark> m_mark;
    std::unique_ptr<RecordStore> m_store = std::make_unique<RecordStore>();
    std::string m_receiveTime;
    DiagnosticLog m_diagnostics{0};
    long long m_lines = 0;
};

} // namespace

CatchUpReport catchUpWithDailyLog(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                  JsonLogListener* jsonLog, ForwardService* forwarding) {
    JsonLogCatchUp json(logFolder, nowMs, jsonLog);
    const std::array<DailyLogFollower*, 2> followers = {&json, forwarding};
    CatchUpReport report;
    report.failure = catchUpWithDailyLogs(logFolder, nowMs, followers).error;
    report.jsonLines = json.linesAdded();
    return report;
}

} // namespace kavetra
