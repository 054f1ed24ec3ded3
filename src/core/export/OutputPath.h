#pragma once

#include <string>
#include <string_view>

namespace kavetra {

// The path an export writes to, named after the file opened last: the extension of its file
// name is replaced (or appended when it has none). When that would be the opened file itself,
// "-decoded" goes before the extension. An empty currentPath becomes "kavetra<extension>"
// first, and stays so for later exports. extension includes its dot: ".csv".
std::string exportPath(std::string& currentPath, std::string_view extension);

} // namespace kavetra

namespace kavetra {

// Where a screenshot of the window is saved: imageFolder followed by the file name of
// currentPath with every "kss" replaced by "bmp" (an empty currentPath becomes "kavetra.kss"
// first, and stays so). A name that then does not end in ".bmp" gets ".bmp" appended, so that
// a screenshot never replaces the data file or an export it was named after.
std::string screenshotPath(std::string_view imageFolder, std::string& currentPath);

} // namespace kavetra
