/*
 * Reads the daily KISS logs of a folder to count beacons per UTC day, find the newest beacon, and
 * build one channel's chart series as JSON. listDailyLogs picks the files named exactly as a day's
 * log whose day overlaps the asked span, sorted by day. readLogs decodes those logs in that order
 * through a sink that hands each completed record to a callback, so no caller has to keep the
 * records.
 */
#include "core/watch/LogHistory.h"

#include "core/readers/KissLogReader.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/DailyLogNames.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/telemetry/RecordSink.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

namespace kavetra {

namespace {

// Hands each record read to a function.
class FunctionSink : public RecordSink {
public:
    explicit FunctionSink(std::function<void(const TelemetryRecord&)> take)
        : m_take(std::move(take)) {}
    // The second argument is dropped; only the record reaches the function.
    void recordRead(const TelemetryRecord& record, std::string_view) override { m_take(record); }

private:
    std::function<void(const TelemetryRecord&)> m_take;
};

// Reads each log's records in turn; the receive time carries from one log to the next, as in
// kavetra-decode.
void readLogs(const std::vector<std::filesystem::path>& logs,
              const std::function<void(const TelemetryRecord&)>& take) {
    // A store for the one record being decoded: the sink takes each as it completes.
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    FunctionSink sink(take);
    ReadingContext context{*store, receiveTime, diagnostics, &sink};
    for (const std::filesystem::path& log : logs) {
        readKissLogFile(log, context);
    }
}

// The day of a daily log's name, as ms since 1970; none for another name. The name is the one
// the log's writer gives that day.
std::optional<std::int64_t> logDay(const std::string& name) {
    // The first ten characters are read as a date, and the whole name must then equal the daily
    // name made for that day.
    const auto day = commandLineTime(std::string_view(name).substr(0, 10));
    if (!day || name != dailyKissLogName(std::chrono::system_clock::time_point{
                            std::chrono::milliseconds(*day)})) {
        return std::nullopt;
    }
    return day;
}

} // namespace

std::string utcDayText(std::int64_t ms) {
    using namespace std::chrono;
    const year_month_day date{floor<days>(sys_time<milliseconds>(milliseconds(ms)))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

DailyLogList listDailyLogs(const std::filesystem::path& folder, std::int64_t fromMs,
                           std::int64_t toMs) {
    std::vector<std::pair<std::int64_t, std::filesystem::path>> found;
    std::error_code error;
    // A failed opening or step sets error and ends the walk. Entries arrive in directory order,
    // hence the sort below.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto day = logDay(it->path().filename().string());
        // Keeps a day that ends after fromMs and starts no later than toMs.
        if (day && *day + dayMs > fromMs && *day <= toMs) {
            found.emplace_back(*day, it->path());
        }
    }
    std::sort(found.begin(), found.end());
    DailyLogList list;
    // A missing folder gives an empty list and no error; any other failure reports its code beside
    // the logs found before it.
    if (error && error != std::errc::no_such_file_or_directory) {
        list.error = error.value();
    }
    for (auto& [day, path] : found) {
        list.logs.push_back(std::move(path));
    }
    return list;
}

std::vector<std::filesystem::path> dailyLogsBetween(const std::filesystem::path& folder,
                                                    std::int64_t fromMs, std::int64_t toMs) {
    std::vector<std::filesystem::path> logs = listDailyLogs(folder, fromMs, toMs).logs;
    // Entries that are not regular files, or that cannot be checked, are dropped.
    std::erase_if(logs, [](const std::filesystem::path& log) {
        std::error_code error;
        return !std::filesystem::is_regular_file(log, error);
    });
    return logs;
}

LogHistory readLogHistory(const std::filesystem::path& folder, std::int64_t nowMs, int days) {
    LogHistory history;
    const std::int64_t today = dayStartMs(nowMs);
    // One entry per day, oldest first and ending with today, so index 0 is firstDay.
    for (int back = days - 1; back >= 0; --back) {
        history.perDay.push_back({utcDayText(today - back * dayMs), 0});
    }
    const std::int64_t firstDay = today - (days - 1) * dayMs;
    readLogs(dailyLogsBetween(folder, firstDay, nowMs), [&](const TelemetryRecord& record) {
        const auto time = receiveTimeMilliseconds(record.rxTimeText);
        // Records up to a day past nowMs pass here, but the index check below drops any that fall
        // beyond today's entry.
        if (!time || *time < firstDay || *time > nowMs + dayMs) {
            return;
        }
        const auto index = static_cast<size_t>((*time - firstDay) / dayMs);
        if (index < history.perDay.size()) {
            ++history.perDay[index].count;
        }
    });
    // The newest beacon may be older than the days counted: the newest log that has one.
    std::vector<std::filesystem::path> logs = dailyLogsBetween(folder, 0, nowMs + dayMs);
    // Goes from the newest log back and stops at the first that yields a record; each record
    // overwrites the one before, so the last read is kept.
    for (auto log = logs.rbegin(); log != logs.rend() && !history.lastRecord; ++log) {
        readLogs({*log}, [&](const TelemetryRecord& record) { history.lastRecord = record; });
    }
    if (history.lastRecord) {
        // Stays empty when that record's receive time cannot be read.
        history.lastBeaconMs = receiveTimeMilliseconds(history.lastRecord->rxTimeText);
    }
    return history;
}

std::string chartSeriesJson(const std::filesystem::path& folder, int channel, std::int64_t fromMs,
                            std::int64_t toMs) {
    std::string points;
    const auto index = static_cast<size_t>(channel);
    readLogs(dailyLogsBetween(folder, fromMs, toMs), [&](const TelemetryRecord& record) {
        const auto time = receiveTimeMilliseconds(record.rxTimeText);
        // The span is half-open: a record exactly at toMs is left out.
        if (!time || *time < fromMs || *time >= toMs) {
            return;
        }
        points += points.empty() ? "[" : ",[";
        points += std::to_string(*time);
        points += ',';
        // JSON has no NaN or infinity: such a value is a gap in the line.
        points += nlohmann::json(record.channelValues[index]).dump();
        points += ']';
    });
    const ChannelInfo& info = ChannelTable::channel(channel);
    nlohmann::json head = {
        {"channel", channelKey(channel)}, {"caption", info.caption}, {"unit", info.unit}};
    // Invalid UTF-8 in the caption or unit is replaced instead of throwing.
    std::string text = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.pop_back(); // the closing brace: the points follow
    return text + ",\"points\":[" + points + "]}";
}

} // namespace kavetra
