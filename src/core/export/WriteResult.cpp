/*
 * Turns a WriteResult into one status line naming its path and outcome.
 */
#include "core/export/WriteResult.h"

namespace kavetra {

std::string WriteResult::statusText() const {
    if (ok) {
        return path + " has been written";
    }
    return "Cannot write " + path + ": " + error;
}

} // namespace kavetra
