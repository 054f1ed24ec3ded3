#include "core/io/SystemError.h"

#include <cstring>

namespace kavetra {

std::string systemErrorText(int error) {
    char buffer[256];
    // The GNU form returns its text, which need not be the buffer; the POSIX form fills the
    // buffer and returns 0.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(error, buffer, sizeof buffer);
#else
    if (::strerror_r(error, buffer, sizeof buffer) != 0) {
        return "Unknown error " + std::to_string(error);
    }
    return buffer;
#endif
}

std::string fileErrorText(const std::filesystem::path& path, int error) {
    return path.string() + ": " + systemErrorText(error);
}

} // namespace kavetra
