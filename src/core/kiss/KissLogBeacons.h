#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// The beacon frames of a KISS log (93-byte bodies once unescaped), each from its opening to its
// closing FEND exactly as it stands in the log; timestamps and other frames are left out.
std::vector<std::string> beaconFramesOfLog(std::string_view bytes);

} // namespace kavetra
