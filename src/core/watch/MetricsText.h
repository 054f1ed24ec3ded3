#pragma once

#include "core/watch/ProcessFigures.h"
#include "core/watch/StationSnapshot.h"

#include <string>
#include <string_view>

namespace kavetra {

// The Content-Type of metricsText.
inline constexpr std::string_view metricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The station's metrics in the Prometheus text format 0.0.4: base units, counters ending in
// _total, times in seconds since 1970. A value that does not exist yet (no beacon, an empty
// queue) is left out rather than shown as 0, so that an alert on its age cannot fire on it.
std::string metricsText(const StationSnapshot& snapshot, const ProcessFigures& process);

// A number as the format writes it: shortest round trip, NaN, +Inf, -Inf.
std::string metricNumber(double value);

// A label value with backslash, double quote and line feed escaped.
std::string metricLabel(std::string_view value);

} // namespace kavetra
