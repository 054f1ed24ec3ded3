#pragma once

#include "core/io/ByteSource.h"
#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

#include <filesystem>
#include <string_view>

namespace kavetra {

// Reads a KISS log: beacon frames (93-byte bodies) are decoded, timestamp frames set
// context.receiveTimeText, every frame's length goes to the diagnostic log. Frames may share a
// FEND (KissFrameSplitter). The log is read in pieces: memory stays bounded by the store and
// the diagnostic log however large or endless the input is.
ImportResult readKissLogFile(const std::filesystem::path& path, ReadingContext& context);

// The same over any source: an open file, standard input, bytes in memory.
ImportResult readKissLog(ByteSource& source, ReadingContext& context);
ImportResult readKissLog(std::string_view bytes, ReadingContext& context);

} // namespace kavetra
