#pragma once

#include <string>

namespace kavetra {

struct WriteResult {
    bool ok = true;
    std::string path;
    // Why the file could not be written, when !ok.
    std::string error;

    // "<path> has been written" on success; the error for the user otherwise.
    std::string statusText() const;
};

} // namespace kavetra
