#pragma once

#include "model/RecordStore.h"

#include <string>

namespace kavetra::cli {

// One object per record and line, LF ended:
// {"record":N,"rtc":"…","flags":"…","rx":"…","values":[35 numbers]}. The texts' bytes are
// taken as Latin-1 characters, since JSON text is Unicode.
std::string jsonLines(const RecordStore& store);

} // namespace kavetra::cli
