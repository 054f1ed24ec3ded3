#pragma once

#include "apps/decode/Messages.h"

#include <optional>
#include <string>

namespace kavetra::cli {

struct DecimalSeparator {
    std::string separator = ".";
    // The locale that the environment names but that cannot be set, when that is so.
    std::optional<std::string> unavailableLocale;
};

// The decimal separator of the locale that LC_ALL, LC_NUMERIC or LANG names (the first one
// set wins). The C locale is restored afterwards so that nothing else in the process formats
// numbers differently.
DecimalSeparator localeDecimalSeparator();

// The same separator; a locale that cannot be set is told as a warning (numbers are then
// written with a decimal point).
std::string localeSeparatorTold(const Messages& messages);

} // namespace kavetra::cli
