/*
 * Decides before Qt starts whether the window has anywhere to open. currentDisplayEnvironment
 * reads three environment variables, and missingDisplayText weighs them together with the
 * arguments to return either one line to print or nothing.
 */
#include "apps/kavetra/DisplayCheck.h"

#include <cstdlib>

namespace kavetra {

namespace {

// An unset variable and one set to an empty string both come back empty, so the check treats them
// alike.
std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

DisplayEnvironment currentDisplayEnvironment() {
    return {environmentText("QT_QPA_PLATFORM"), environmentText("DISPLAY"),
            environmentText("WAYLAND_DISPLAY")};
}

std::optional<std::string> missingDisplayText(const std::vector<std::string>& arguments,
                                              const DisplayEnvironment& environment) {
    // Any single non-empty value is enough; whether that display actually answers is left to Qt.
    if (!environment.platform.empty() || !environment.display.empty() ||
        !environment.waylandDisplay.empty()) {
        return std::nullopt;
    }
    for (const std::string& argument : arguments) {
        // Matches "-platform", "--platform" and a word starting with "-platform=" (rfind at 0 is a
        // prefix test), so "-platform=offscreen" also counts as a chosen platform.
        if (argument == "-platform" || argument == "--platform" ||
            argument.rfind("-platform=", 0) == 0) {
            return std::nullopt;
        }
    }
    return std::string("kavetra: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                       "kavetra-station receives without one, and QT_QPA_PLATFORM=offscreen "
                       "lets kavetra --snapshot take pictures without one");
}

} // namespace kavetra
