/*
 * Maps a typed format name or a file's extension to a FileFormat, and hands a file, by path or as
 * an open source, to that format's reader; unknown names and extensions give nullopt.
 */
#include "core/readers/FileFormat.h"

#include "core/readers/KissLogReader.h"
#include "core/readers/SatnogsCsvReader.h"
#include "core/readers/TextDumpReader.h"

#include <algorithm>
#include <string>

namespace kavetra {

std::optional<FileFormat> formatFromName(std::string_view name) {
    if (name == "kiss") {
        return FileFormat::Kiss;
    }
    if (name == "satnogs") {
        return FileFormat::Satnogs;
    }
    if (name == "text") {
        return FileFormat::TextDump;
    }
    return std::nullopt;
}

std::optional<FileFormat> formatFromExtension(const std::filesystem::path& path) {
    // extension() keeps the dot and takes only the last one, so "log.kss.txt" gives ".txt".
    std::string extension = path.extension().string();
    // Lowers ASCII capitals only, so "DATA.CSV" gives ".csv" and matches Satnogs.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (extension == ".kss") {
        return FileFormat::Kiss;
    }
    if (extension == ".csv") {
        return FileFormat::Satnogs;
    }
    if (extension == ".txt") {
        return FileFormat::TextDump;
    }
    return std::nullopt;
}

ImportResult readFile(FileFormat format, const std::filesystem::path& path,
                      ReadingContext& context) {
    switch (format) {
    case FileFormat::Kiss:
        return readKissLogFile(path, context);
    case FileFormat::Satnogs:
        return readSatnogsCsv(path, context);
    case FileFormat::TextDump:
        // Breaking out lets the return after the switch also take any value outside the three
        // enumerators, which is then read as a text dump.
        break;
    }
    return readTextDump(path, context);
}

ImportResult readFile(FileFormat format, ByteSource& source, ReadingContext& context) {
    switch (format) {
    case FileFormat::Kiss:
        return readKissLog(source, context);
    case FileFormat::Satnogs:
        return readSatnogsCsv(source, context);
    case FileFormat::TextDump:
        break;
    }
    return readTextDump(source, context);
}

} // namespace kavetra
