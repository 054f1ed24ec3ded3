#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavetra {

// FEND, the timestamp command, the receive time's bytes, FEND.
std::string timestampFrame(std::string_view receiveTimeText);

// Writes timestampFrame at the file's position; false when the write failed.
bool writeTimestampFrame(std::FILE* file, std::string_view receiveTimeText);

enum class KissLogFailure { None, FileNotFound, FileAlreadyOpen, DiskNotReady, Other };

// How an errno value of opening or writing a log shows to the user.
KissLogFailure kissLogFailureOf(int error);

// "File Not Found", "File Already Open", "Disk Not Ready"; empty for the other cases.
std::string_view kissLogFailureMessage(KissLogFailure failure);

struct KissLogResult {
    KissLogFailure failure = KissLogFailure::None;
    // The daily log's full path.
    std::string path;
    // "<chunk length> bytes has been added to <path>"; "... could not be added to ..." when a
    // step failed (the window shows it in every case).
    std::string statusText;

    // "File Not Found", "File Already Open", "Disk Not Ready"; empty for the other cases.
    std::string_view failureMessage() const;
};

// Appends a timestamp frame holding receiveTimeText and then the chunk exactly as received to
// the daily log in `folder`, creating it when needed. Never shortens or replaces a log.
KissLogResult
appendToKissLog(const std::filesystem::path& folder, std::string_view chunk,
                std::string_view receiveTimeText,
                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace kavetra
