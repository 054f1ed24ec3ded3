#pragma once

#include <optional>
#include <string_view>

namespace kavetra {

// A whole number written as digits only (no sign, no blank, nothing after): what conf.ini's
// counts, seconds, ports and speeds are. None for anything else or a number out of range.
std::optional<long> wholeNumber(std::string_view text);

} // namespace kavetra
