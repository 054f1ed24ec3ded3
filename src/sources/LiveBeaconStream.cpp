/*
 * Finds beacons in the live feed. livePayloadOf judges one frame's text. receive decides whether a
 * read is a bare beacon or goes through the deframer, and then judges each completed frame one by
 * one.
 */
#include "sources/LiveBeaconStream.h"

#include "model/BeaconDecoder.h"
#include "sources/Kiss.h"

#include <algorithm>

namespace kavetra {

namespace {

constexpr size_t headerSize = 3; // command byte and two header bytes

} // namespace

std::string livePayloadOf(std::string_view received) {
    std::string body;
    body.reserve(received.size());
    std::copy_if(received.begin(), received.end(), std::back_inserter(body),
                 [](char c) { return static_cast<unsigned char>(c) != FEND; });
    body = unescapeKiss(body);
    // The size is checked after unescaping, so the body must be 93 bytes once escapes are undone;
    // the first 3 bytes are dropped, leaving 90.
    if (body.size() != LiveBeaconStream::beaconBodySize) {
        return {};
    }
    return body.substr(headerSize);
}

std::vector<LiveBeacon> LiveBeaconStream::receive(std::string_view read) {
    std::vector<LiveBeacon> beacons;
    const bool bare = read.find(static_cast<char>(FEND)) == std::string_view::npos;
    // A FEND-free read that arrives while a frame is half received belongs to that frame and goes
    // to the deframer.
    if (bare && !m_deframer.hasPartialFrame()) {
        if (std::string payload = livePayloadOf(read); !payload.empty()) {
            // Kept out of the deframer: a later FEND must not close it into a second beacon.
            beacons.push_back({std::string(read), std::move(payload)});
            return beacons;
        }
    }
    for (std::string& frame : m_deframer.feed(read)) {
        if (std::string payload = livePayloadOf(frame); !payload.empty()) {
            beacons.push_back({std::move(frame), std::move(payload)});
        }
    }
    return beacons;
}

static_assert(LiveBeaconStream::beaconBodySize == headerSize + beaconPayloadSize);

} // namespace kavetra
