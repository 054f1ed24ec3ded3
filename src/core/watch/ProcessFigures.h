#pragma once

#include <optional>

namespace kavetra {

// What the system says of this process, for the standard process metrics.
struct ProcessFigures {
    std::optional<double> residentBytes;
    std::optional<double> cpuSeconds;
    std::optional<double> startTimeSeconds;
};

// Read from /proc/self; a figure the system does not give stays empty.
ProcessFigures readProcessFigures();

} // namespace kavetra
