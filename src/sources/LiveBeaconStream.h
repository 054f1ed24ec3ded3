#pragma once

#include "sources/KissStreamDeframer.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// One beacon taken from the live feed.
struct LiveBeacon {
    // The frame exactly as it came from the server, FENDs and escapes included: what the daily
    // log gets.
    std::string received;
    // The 90 bytes that go to the decoder.
    std::string payload;
};

// The receiving side of the live feed. TCP keeps no message boundaries, so every read goes into
// a deframer and each complete frame is judged on its own: a beacon is a frame whose body,
// unescaped and without its command byte, is exactly 92 bytes (two header bytes and the
// payload); every other frame is dropped without a trace.
//
// Some servers send a bare frame without FENDs in a read of its own; such a read is taken as one
// frame when no frame is half received and it is exactly a beacon once unescaped.
class LiveBeaconStream {
public:
    static constexpr size_t beaconBodySize = 93;

    // The beacons completed by this read, in the order they arrived.
    std::vector<LiveBeacon> receive(std::string_view read);

    // Forgets a half-received frame (a new connection starts a new stream).
    void reset() { m_deframer.reset(); }

private:
    KissStreamDeframer m_deframer;
};

// The payload of a frame received as `received` when it is a beacon: FENDs removed wherever they
// stand, escapes undone, command and header bytes dropped. Empty when it is no beacon.
std::string livePayloadOf(std::string_view received);

} // namespace kavetra
