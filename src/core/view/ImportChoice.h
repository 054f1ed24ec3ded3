#pragma once

#include "core/readers/FileFormat.h"

#include <string>
#include <vector>

namespace kavetra {

// The three File commands that read files, each with its own reader.
enum class ImportCommand { KissFile, TextFile, SatnogsCsv };

FileFormat formatOf(ImportCommand command);

// Room for the file dialog's result text: the folder, then every chosen name, each piece
// separated from the next by a NUL.
inline constexpr size_t resultTextRoom = 2048;

// The length of that text for these full paths (one path alone: the path itself).
size_t resultTextLength(const std::vector<std::string>& paths);

// The files chosen last in a file dialog, sorted by path, and the command that chose them. A
// cancelled dialog reads that choice again, but only with the command that made it: another
// reader would take KISS logs for text dumps or the other way round.
class ImportChoice {
public:
    // A completed choice. False, and the last choice kept, when the result text would not fit
    // in its room.
    bool choose(ImportCommand command, std::vector<std::string> paths);

    // What a cancelled dialog of `command` reads.
    std::vector<std::string> filesAfterCancel(ImportCommand command) const;

    const std::vector<std::string>& files() const { return m_files; }

private:
    std::vector<std::string> m_files;
    ImportCommand m_command = ImportCommand::KissFile;
};

} // namespace kavetra
