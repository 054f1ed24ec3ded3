#pragma once

#include "model/ReadingContext.h"
#include "sources/ImportResult.h"

#include <filesystem>
#include <string_view>

namespace kavetra {

// Reads a KISS log: beacon frames (93-byte bodies) are decoded, timestamp frames set
// context.receiveTimeText, every frame's length goes to the diagnostic log.
ImportResult readKissLogFile(const std::filesystem::path& path, ReadingContext& context);

// The same over a log's bytes already in memory.
ImportResult readKissLog(std::string_view bytes, ReadingContext& context);

} // namespace kavetra
