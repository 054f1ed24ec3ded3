#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// What the start-up knows about the display before Qt is asked: Qt's platform plugin
// (QT_QPA_PLATFORM, or Qt's own -platform option) and the X11 and Wayland displays named in the
// environment. Empty means not set.
struct DisplayEnvironment {
    std::string platform;
    std::string display;
    std::string waylandDisplay;
};

DisplayEnvironment currentDisplayEnvironment();

// The one line to print when the window has nowhere to open: Qt would abort with a message
// about its plugins, which tells an operator on a headless box nothing. Empty when a platform
// was chosen or a display is named (whether it answers is Qt's to find out).
std::optional<std::string> missingDisplayText(const std::vector<std::string>& arguments,
                                              const DisplayEnvironment& environment);

} // namespace kavetra
