#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kavetra {

// The names of the daily logs: one file a UTC day, named after it, the KISS log and the JSON
// lines log side by side. Their names sort as their days do.
inline constexpr std::string_view dailyKissLogEnding = "_kavetra.kss";
inline constexpr std::string_view dailyJsonLogEnding = "_kavetra.jsonl";

// "yyyy-MM-dd_kavetra.kss" for the UTC day of `now`.
std::string dailyKissLogName(std::chrono::system_clock::time_point now);

// "yyyy-MM-dd_kavetra.jsonl" for the UTC day of `now`.
std::string dailyJsonLogName(std::chrono::system_clock::time_point now);

} // namespace kavetra
