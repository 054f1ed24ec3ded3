/*
 * Finds the decimal separator by setting LC_NUMERIC from the environment and reading localeconv(),
 * then puts the C locale back. When the locale cannot be set, the name from LC_ALL, LC_NUMERIC or
 * LANG is kept so that the warning can say which one it was.
 */
#include "apps/decode/LocaleNumbers.h"

#include <clocale>
#include <cstdlib>

namespace kavetra::cli {

namespace {

// The value that decides LC_NUMERIC, in the order the C library reads them.
std::string namedLocale() {
    // A variable set to an empty string is skipped; the next one decides.
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

} // namespace

DecimalSeparator localeDecimalSeparator() {
    DecimalSeparator result;
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const char* point = std::localeconv()->decimal_point;
        // A null or empty decimal_point keeps the default ".".
        if (point != nullptr && *point != '\0') {
            result.separator = point;
        }
    } else {
        result.unavailableLocale = namedLocale();
    }
    // Restored on both paths, including when setting the locale failed.
    std::setlocale(LC_NUMERIC, "C");
    return result;
}

std::string localeSeparatorTold(const Messages& messages) {
    const DecimalSeparator decimal = localeDecimalSeparator();
    if (decimal.unavailableLocale) {
        messages.warning("the locale " + *decimal.unavailableLocale +
                         " is not available; numbers are written with a decimal point");
    }
    return decimal.separator;
}

} // namespace kavetra::cli
