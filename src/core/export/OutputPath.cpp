#include "core/export/OutputPath.h"

#include <algorithm>
#include <filesystem>

namespace kavetra {

namespace {

constexpr std::string_view defaultStem = "kavetra";
constexpr std::string_view decodedSuffix = "-decoded";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive on purpose: on a file system that ignores case, x.CSV and x.csv are the
// same file, and the export must never replace the file it was made from.
bool sameFileName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace

std::string exportPath(std::string& currentPath, std::string_view extension) {
    const std::string defaultName = std::string(defaultStem) + std::string(extension);
    // Nothing has been opened: the default name is the export's own, never an input (files
    // are opened by their full paths), so a second export reuses it too.
    if (currentPath.empty() || currentPath == defaultName) {
        if (currentPath.empty()) {
            currentPath = defaultName;
        }
        return defaultName;
    }

    // Only the file name has an extension; a "." in a folder name belongs to the folder. Both
    // separators count, so a path written with backslashes keeps its folders too.
    const size_t separator = currentPath.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::string name = currentPath.substr(nameStart);
    // The standard rule: from the last "." of the name, but not a name's leading "." (".hidden"
    // has no extension) nor the names "." and "..".
    const size_t extensionLength = std::filesystem::path(name).extension().string().size();
    const std::string_view base =
        std::string_view(currentPath).substr(0, currentPath.size() - extensionLength);

    std::string output;
    output.reserve(base.size() + decodedSuffix.size() + extension.size());
    output.append(base).append(extension);
    if (sameFileName(output, currentPath)) {
        output.resize(base.size());
        output.append(decodedSuffix).append(extension);
    }
    return output;
}

} // namespace kavetra

namespace kavetra {

std::string screenshotPath(std::string_view imageFolder, std::string& currentPath) {
    if (currentPath.empty()) {
        currentPath = "kavetra.kss";
    }
    const size_t separator = currentPath.find_last_of("/\\");
    std::string name = currentPath.substr(separator == std::string::npos ? 0 : separator + 1);
    for (size_t at = name.find("kss"); at != std::string::npos; at = name.find("kss", at + 3)) {
        name.replace(at, 3, "bmp");
    }
    if (!name.ends_with(".bmp")) {
        name += ".bmp";
    }
    return std::string(imageFolder) + name;
}

} // namespace kavetra
