#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavetra {

// "3 files" or "1 file": a count with the word that fits it, as every summary says it.
std::string counted(std::int64_t count, std::string_view one, std::string_view many);

} // namespace kavetra
