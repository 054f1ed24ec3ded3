#include "core/export/JsonLinesLog.h"

#include "core/io/AppendFile.h"
#include "core/io/SystemError.h"
#include "core/telemetry/Conversions.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace kavetra {

std::string dailyJsonLogName(std::chrono::system_clock::time_point now) {
    return utcClockText(now).substr(0, 10) + "_kavetra.jsonl";
}

JsonLinesLog::JsonLinesLog(std::filesystem::path folder) : m_folder(std::move(folder)) {}

JsonLinesLog::~JsonLinesLog() {
    closeFile();
}

void JsonLinesLog::closeFile() {
    if (m_file && m_unsynced) {
        ::fdatasync(m_file.get());
    }
    m_file.reset();
    m_openName.clear();
    m_unsynced = false;
}

void JsonLinesLog::reopen() {
    closeFile();
}

int JsonLinesLog::writeLine(const std::string& fileName, const std::string& line) {
    if (!m_file || m_openName != fileName) {
        closeFile();
        m_file = openForAppend(m_folder / fileName, 0644);
        if (!m_file) {
            return errno;
        }
        m_openName = fileName;
    }
    // A line that failed is cut off again, so that, written again later, it stands whole.
    if (const int error = appendWhole(m_file.get(), line); error != 0) {
        // A file that failed is opened afresh next time (the folder may have been repaired).
        closeFile();
        return error;
    }
    m_unsynced = true;
    return 0;
}

JsonLogResult JsonLinesLog::drain() {
    JsonLogResult result;
    while (!m_waiting.empty()) {
        const Waiting& next = m_waiting.front();
        if (const int error = writeLine(next.fileName, next.line); error != 0) {
            result.written = false;
            result.path = (m_folder / next.fileName).string();
            result.reason = systemErrorText(error);
            return result;
        }
        result.path = (m_folder / next.fileName).string();
        m_waiting.pop_front();
    }
    return result;
}

JsonLogResult JsonLinesLog::append(std::string line, std::chrono::system_clock::time_point now) {
    std::string fileName = dailyJsonLogName(now);
    if (m_waiting.empty()) {
        JsonLogResult result;
        result.path = (m_folder / fileName).string();
        if (const int error = writeLine(fileName, line); error == 0) {
            return result;
        } else {
            result.written = false;
            result.reason = systemErrorText(error);
        }
        m_waiting.push_back({std::move(fileName), std::move(line)});
        return result;
    }
    if (m_waiting.size() >= waitingLimit) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_waiting.push_back({std::move(fileName), std::move(line)});
    return drain();
}

JsonLogResult JsonLinesLog::retry() {
    return drain();
}

JsonLogResult JsonLinesLog::sync() {
    JsonLogResult result;
    if (m_file) {
        result.path = (m_folder / m_openName).string();
        if (m_unsynced && ::fdatasync(m_file.get()) != 0) {
            result.written = false;
            result.reason = systemErrorText(errno);
        }
        m_unsynced = false;
        m_file.reset();
        m_openName.clear();
    }
    return result;
}

std::string JsonLinesLog::writeWaitingTo(const std::filesystem::path& file) {
    std::vector<std::string_view> pieces;
    pieces.reserve(m_waiting.size());
    for (const Waiting& waiting : m_waiting) {
        pieces.emplace_back(waiting.line);
    }
    if (const int error = appendAndSync(file, pieces, 0644); error != 0) {
        return systemErrorText(error);
    }
    m_waiting.clear();
    return {};
}

} // namespace kavetra
