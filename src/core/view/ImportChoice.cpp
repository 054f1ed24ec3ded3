/*
 * Remembers a file dialog's last choice, refusing one whose NUL-separated result text would
 * overflow its room, and maps each import command to its reader's format.
 */
#include "core/view/ImportChoice.h"

#include <algorithm>

namespace kavetra {

namespace {

// The part before the last '/', or empty for a path without one; a backslash is not taken as a
// separator here.
std::string_view folderOf(std::string_view path) {
    const size_t separator = path.find_last_of('/');
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
}

} // namespace

FileFormat formatOf(ImportCommand command) {
    switch (command) {
    case ImportCommand::KissFile:
        return FileFormat::Kiss;
    case ImportCommand::TextFile:
        return FileFormat::TextDump;
    case ImportCommand::SatnogsCsv:
        // SatnogsCsv falls out of the switch to the Satnogs return below.
        break;
    }
    return FileFormat::Satnogs;
}

size_t resultTextLength(const std::vector<std::string>& paths) {
    if (paths.size() <= 1) {
        return paths.empty() ? 0 : paths.front().size();
    }
    // Several paths: the first path's folder is counted once. For example, /a/x and /a/y give 2 +
    // (1 + 1) + (1 + 1) = 6.
    const std::string_view folder = folderOf(paths.front());
    size_t length = folder.size();
    for (const std::string& path : paths) {
        // A NUL before each name; a name in another folder than the first counts whole.
        const bool sameFolder = folderOf(path) == folder;
        length += 1 + (sameFolder ? path.size() - folder.size() - 1 : path.size());
    }
    return length;
}

bool ImportChoice::choose(ImportCommand command, std::vector<std::string> paths) {
    if (resultTextLength(paths) > resultTextRoom) {
        return false;
    }
    // Sorting comes after the room check, so files() and filesAfterCancel() hand back the paths in
    // path order.
    std::sort(paths.begin(), paths.end());
    m_files = std::move(paths);
    m_command = command;
    return true;
}

std::vector<std::string> ImportChoice::filesAfterCancel(ImportCommand command) const {
    return command == m_command ? m_files : std::vector<std::string>();
}

} // namespace kavetra
