#pragma once

#include <string>

namespace kavetra::cli {

// The channels in CSV column order, one per line: index, panel, caption, unit and the stable
// key that InfluxDB fields and dashboards use, separated by TABs, after a header line. Captions
// repeat across panels; the panel tells them apart, and the key carries both.
std::string channelListText();

} // namespace kavetra::cli
