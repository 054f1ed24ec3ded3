#include "core/export/JsonLinesLog.h"

#include "core/io/AppendFile.h"
#include "core/io/SystemError.h"
#include "core/telemetry/DailyLogNames.h"

#include <cerrno>
#include <iterator>
#include <vector>

namespace kavetra {

JsonLinesLog::JsonLinesLog(std::filesystem::path folder) : m_folder(std::move(folder)) {}

JsonLinesLog::~JsonLinesLog() {
    (void)closeFile();
}

int JsonLinesLog::closeFile() {
    int error = 0;
    if (m_file && !m_written.empty()) {
        error = syncWritten(m_file.get());
    }
    if (const int closed = m_file.close(); error == 0) {
        error = closed;
    }
    m_openName.clear();
    if (error != 0) {
        // The kernel may have dropped what the failed sync was to write: those lines go again,
        // before everything that waits.
        m_waiting.insert(m_waiting.begin(), std::make_move_iterator(m_written.begin()),
                         std::make_move_iterator(m_written.end()));
        m_syncFirst = true;
    }
    m_written.clear();
    return error;
}

void JsonLinesLog::reopen() {
    (void)closeFile();
}

int JsonLinesLog::writeLine(const Waiting& line) {
    if (!m_file || m_openName != line.fileName) {
        if (const int error = closeFile(); error != 0) {
            return error;
        }
        OpenedFile opened = openForAppend(m_folder / line.fileName, 0644);
        if (!opened.ok()) {
            return opened.error;
        }
        m_file = std::move(opened.file);
        m_openName = line.fileName;
        if (m_syncFirst) {
            // After a failed sync nothing more is written until a sync works again: the lines
            // that wait would otherwise be written again with every beacon.
            if (const int error = syncWritten(m_file.get()); error != 0) {
                (void)m_file.close();
                m_openName.clear();
                return error;
            }
            m_syncFirst = false;
        }
    }
    // A line that failed is cut off again, so that, written again later, it stands whole.
    if (const int error = appendWhole(m_file.get(), line.line); error != 0) {
        // A file that failed is opened afresh next time (the folder may have been repaired).
        (void)closeFile();
        return error;
    }
    m_written.push_back(line);
    return 0;
}

JsonLogResult JsonLinesLog::drain() {
    JsonLogResult result;
    while (!m_waiting.empty()) {
        const Waiting& next = m_waiting.front();
        result.path = (m_folder / next.fileName).string();
        if (const int error = writeLine(next); error != 0) {
            result.written = false;
            result.reason = systemErrorText(error);
            return result;
        }
        m_waiting.pop_front();
    }
    return result;
}

JsonLogResult JsonLinesLog::append(std::string line, std::chrono::system_clock::time_point now) {
    Waiting next{dailyJsonLogName(now), std::move(line)};
    if (m_waiting.empty()) {
        JsonLogResult result;
        result.path = (m_folder / next.fileName).string();
        if (const int error = writeLine(next); error == 0) {
            return result;
        } else {
            result.written = false;
            result.reason = systemErrorText(error);
        }
        m_waiting.push_back(std::move(next));
        return result;
    }
    if (m_waiting.size() >= waitingLimit) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_waiting.push_back(std::move(next));
    return drain();
}

JsonLogResult JsonLinesLog::retry() {
    return drain();
}

JsonLogResult JsonLinesLog::sync() {
    JsonLogResult result;
    if (m_file) {
        result.path = (m_folder / m_openName).string();
        if (const int error = closeFile(); error != 0) {
            result.written = false;
            result.reason = systemErrorText(error);
        }
    }
    return result;
}

JsonLogResult JsonLinesLog::writeWaitingTo(const std::filesystem::path& file) {
    std::vector<std::string_view> pieces;
    pieces.reserve(m_waiting.size());
    for (const Waiting& waiting : m_waiting) {
        pieces.emplace_back(waiting.line);
    }
    JsonLogResult result;
    result.path = file.string();
    if (const int error = appendAndSync(file, pieces, 0644); error != 0) {
        result.written = false;
        result.reason = systemErrorText(error);
        return result;
    }
    m_waiting.clear();
    return result;
}

} // namespace kavetra
