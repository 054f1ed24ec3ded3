/*
 * Serves a records request from the daily KISS logs in two steps. planRecords lists the logs of
 * the asked range, widened by a day on each side, and checks that each one opens as a regular file
 * before any byte of the answer is sent. writeRecords then runs the archive engine over those logs
 * with an AnswerSink as its only line output, so records stream to the client through the `write`
 * callback. The sink stops the run when the station stops or the client refuses bytes, and keeps
 * the reason; writeRecords returns that reason when the run ends on an output failure.
 */
#include "apps/station/RecordsAnswer.h"

#include "core/archive/ArchiveRun.h"
#include "core/io/FileDescriptor.h"
#include "core/io/SystemError.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/watch/LogHistory.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavetra {

namespace {

// Why a log cannot be read, found without reading it; empty when it can be opened.
std::string unreadableReason(const std::filesystem::path& log) {
    // Not blocking: a FIFO in a log's place would wait for a writer.
    const auto [file, opened] = FileDescriptor::open(log.string(), O_RDONLY | O_NONBLOCK);
    // `opened` is the open call's error number; zero means the descriptor is valid.
    if (opened != 0) {
        return fileErrorText(log.string(), opened);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return fileErrorText(log.string(), errno);
    }
    // A folder is reported as EISDIR so that its message reads like the other system errors.
    if (S_ISDIR(info.st_mode)) {
        return fileErrorText(log.string(), EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return log.string() + ": not a regular file";
    }
    return {};
}

// The answer's bytes go to the client; a client that takes no more, or a station that stops,
// ends the run.
class AnswerSink : public ArchiveSink {
public:
    // Keeps references to the callback and the flag, not copies: both must outlive the sink. In
    // writeRecords they are its own parameters, so they do.
    AnswerSink(const std::function<bool(std::string_view)>& write,
               const std::atomic<bool>& stopping)
        : m_write(write), m_stopping(stopping) {}

    bool write(std::string_view bytes) override {
        // The flag is checked before every write, so a stop ends the run at the next line even
        // while the client keeps reading.
        if (m_stopping.load()) {
            m_why = "the station stops";
            return false;
        }
        if (!m_write(bytes)) {
            // A refusal that happens while the station is stopping is put down to the stop, not to
            // the client.
            m_why = m_stopping.load() ? "the station stops" : "the client took no more";
            return false;
        }
        return true;
    }

    const std::string& why() const { return m_why; }

private:
    const std::function<bool(std::string_view)>& m_write;
    const std::atomic<bool>& m_stopping;
    std::string m_why;
};

} // namespace

RecordsPlan planRecords(const std::filesystem::path& logFolder, const RecordsQuery& query) {
    RecordsPlan plan;
    // An open `since` lists from 0. An open `until` lists up to INT64_MAX / 2. A given bound is
    // widened by dayMs, so that beacons stamped across midnight are still found.
    const DailyLogList list = listDailyLogs(logFolder, query.since ? *query.since - dayMs : 0,
                                            query.until ? *query.until + dayMs : INT64_MAX / 2);
    if (list.error != 0) {
        plan.unreadable =
            "cannot list the log folder " + fileErrorText(logFolder.string(), list.error);
        return plan;
    }
    // The first unreadable log ends the plan. The logs listed before it stay in `plan.logs`, but a
    // non-empty `unreadable` makes the answer an error.
    for (const std::filesystem::path& log : list.logs) {
        if (std::string why = unreadableReason(log); !why.empty()) {
            plan.unreadable = "cannot read the daily log " + why;
            return plan;
        }
        // Every daily log is read in the KISS format.
        plan.logs.push_back({log.string(), FileFormat::Kiss});
    }
    return plan;
}

std::string writeRecords(const RecordsPlan& plan, const RecordsQuery& query,
                         const std::function<bool(std::string_view)>& write,
                         const std::atomic<bool>& stopping) {
    AnswerSink sink(write, stopping);
    ArchiveRequest request;
    request.inputs = plan.logs;
    request.sinceMilliseconds = query.since;
    request.untilMilliseconds = query.until;
    request.leanReading = true;
    (query.csv ? request.lines.csv : request.lines.json) = &sink;
    if (!query.csv) {
        // Positions go only into JSON lines; the CSV keeps the window's columns.
        request.positions = query.positions.get();
    }
    request.csvColumns = query.rxColumn ? CsvColumns::WithReceiveTime : CsvColumns::Window;
    // The run reports through a default-constructed events object; the outcome below is the only
    // thing the answer uses.
    ArchiveEvents quiet;
    const ArchiveOutcome outcome = runArchive(request, quiet);
    // An input failure names the log that failed. A sort failure returns the engine's own reason.
    // An output failure breaks out to the sink's reason.
    switch (outcome.ending) {
    case ArchiveOutcome::Ending::Complete:
        return {};
    case ArchiveOutcome::Ending::InputFailed:
        return "cannot read the daily log " + outcome.failedInput->path + ": " + outcome.reason;
    case ArchiveOutcome::Ending::SortFailed:
        return outcome.reason;
    case ArchiveOutcome::Ending::OutputFailed:
        break;
    }
    // Reached only after an output failure, so the reason is the one the sink recorded when it
    // refused a write.
    return sink.why();
}

} // namespace kavetra
