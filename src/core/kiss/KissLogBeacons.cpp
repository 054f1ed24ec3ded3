/*
 * Cuts a KISS log into frames with KissStreamDeframer and keeps only those for which livePayloadOf
 * gives a non-empty payload.
 */
#include "core/kiss/KissLogBeacons.h"

#include "core/kiss/KissStreamDeframer.h"
#include "core/kiss/LiveBeaconStream.h"

#include <algorithm>

namespace kavetra {

std::vector<std::string> beaconFramesOfLog(std::string_view bytes) {
    KissStreamDeframer deframer;
    std::vector<std::string> frames = deframer.feed(bytes);
    std::erase_if(frames, [](const std::string& frame) { return livePayloadOf(frame).empty(); });
    return frames;
}

} // namespace kavetra
