#pragma once

#include <string>

namespace kavetra::cli {

// The channels in CSV column order, one per line: index, panel, caption and unit, separated by
// TABs, after a header line. Captions repeat across panels; the panel tells them apart.
std::string channelListText();

} // namespace kavetra::cli
