#pragma once

#include "core/kiss/KissStreamDeframer.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// One beacon taken from the live feed.
struct LiveBeacon {
    // The frame exactly as it came from the server, FENDs and escapes included: what the daily
    // log gets.
    std::string received;
    // The unescaped body after the KISS command byte: two header bytes and the payload.
    std::string frame;
    // The 90 bytes that go to the decoder (the end of frame).
    std::string_view payload() const { return std::string_view(frame).substr(2); }
};

// The receiving side of the live feed. TCP keeps no message boundaries, so every read goes into
// a deframer and each complete frame is judged on its own: a beacon is a data frame (the low four
// bits of its command byte are 0, on any port) whose body, unescaped and without its command
// byte, is exactly 92 bytes (two header bytes and the payload). A frame with another command
// (a TNC's parameters, its return, noise that happens to hold two FENDs) is counted as not a
// beacon; a frame of another length is dropped without a trace.
//
// Some servers send bare frames without FENDs, one per read. Such a read is taken as one beacon
// only while the connection has not sent a single FEND: once one came, the server frames its
// beacons, and a read without FENDs is a piece of a frame (the rest of one that was given up at
// the deframer's limit, or one cut right after its opening FEND), never a beacon of its own.
// A bare read that ends in an FESC waits for the next read, which holds the other half of the
// escape.
class LiveBeaconStream {
public:
    static constexpr size_t beaconBodySize = 93;

    // The beacons completed by this read, in the order they arrived.
    std::vector<LiveBeacon> receive(std::string_view read);

    // A new connection starts a new stream: forgets a half-received frame and any FEND seen.
    void reset();

    // True once this connection has sent a FEND.
    bool framed() const { return m_framed; }

    // Frames of a beacon's length whose command was not a data frame, since the stream was made
    // (reset() keeps the count).
    unsigned long long notBeaconCount() const { return m_notBeacons; }

private:
    void receiveBare(std::string_view read, std::vector<LiveBeacon>& beacons);
    // Takes `received` as a beacon when it is one; counts a non-data frame of beacon length.
    void take(std::string received, std::vector<LiveBeacon>& beacons);

    KissStreamDeframer m_deframer;
    bool m_framed = false;
    // A bare read that ended in an FESC, waiting for the rest of its escape.
    std::string m_heldBare;
    unsigned long long m_notBeacons = 0;
};

// True for the command byte of a KISS data frame (its low four bits 0; the high four name the
// port).
bool isKissDataCommand(unsigned char command);

// The frame of a chunk received as `received` when it has a beacon's length: FENDs removed
// wherever they stand, escapes undone, the command byte dropped (92 bytes). Empty for any other
// length. The command byte is not looked at: stored logs are read whatever it is.
std::string liveFrameOf(std::string_view received);

// The 90-byte payload of liveFrameOf; empty when it is no beacon.
std::string livePayloadOf(std::string_view received);

} // namespace kavetra
