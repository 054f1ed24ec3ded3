#pragma once

#include "core/readers/FileFormat.h"

#include <string>

namespace kavetra {

// A file to read, and the reader it goes to.
struct InputFile {
    // As typed; "-" is standard input.
    std::string path;
    FileFormat format = FileFormat::Kiss;

    bool isStandardInput() const { return path == "-"; }
    // The name in messages.
    std::string name() const { return isStandardInput() ? "standard input" : path; }
};

} // namespace kavetra
