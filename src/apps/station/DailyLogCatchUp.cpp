#include "apps/station/DailyLogCatchUp.h"

#include "apps/station/JsonLogListener.h"
#include "core/export/JsonLines.h"
#include "core/export/JsonLogTail.h"
#include "core/receive/LoggedBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "live/ForwardService.h"

#include <memory>

namespace kavetra {

CatchUpReport catchUpWithDailyLog(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                  JsonLogListener* jsonLog, ForwardService* forwarding) {
    CatchUpReport report;
    if (forwarding != nullptr && !forwarding->enabled()) {
        forwarding = nullptr;
    }
    const std::int64_t fromMs =
        nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(ForwardService::catchUpWindow)
                    .count();
    std::optional<JsonLogMark> jsonMark;
    if (jsonLog != nullptr) {
        // A JSON log without any line of the last day: one that was just turned on, or removed
        // on purpose; it is not filled from the past.
        jsonMark = lastJsonLogMark(logFolder, fromMs, nowMs);
    }
    if (!jsonMark && forwarding == nullptr) {
        return report;
    }
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    report.failure = readLoggedBeacons(logFolder, fromMs, nowMs, [&](const LoggedBeacon& beacon) {
        if (jsonMark && (beacon.receivedAtMs > jsonMark->receivedAtMs ||
                         (beacon.receivedAtMs == jsonMark->receivedAtMs &&
                          beacon.indexInMillisecond >= jsonMark->linesInMillisecond))) {
            store->clearStore();
            receiveTime = beacon.receiveTimeText;
            ReadingContext context{*store, receiveTime, diagnostics};
            (void)decodeBeacon(std::string_view(beacon.frame).substr(2), context);
            jsonLog->catchUp(store->recordAt(1),
                             std::chrono::system_clock::time_point{
                                 std::chrono::milliseconds(beacon.receivedAtMs)});
            ++report.jsonLines;
        }
        if (forwarding != nullptr) {
            forwarding->catchUp(beacon);
        }
    });
    if (jsonLog != nullptr && report.jsonLines > 0) {
        jsonLog->commit();
    }
    if (forwarding != nullptr) {
        forwarding->finishCatchUp();
    }
    return report;
}

} // namespace kavetra
