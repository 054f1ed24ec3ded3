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
