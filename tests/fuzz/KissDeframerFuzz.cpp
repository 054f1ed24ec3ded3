// The live feed's deframer and beacon stream: the first byte says how many cut positions
// follow (two bytes each), the rest is the stream. Its frames must not depend on where the
// stream is cut; nor do the beacons of a connection that framed from its first byte, since bare
// reads count only before the first FEND.

#include "FuzzSupport.h"
#include "core/kiss/KissStreamDeframer.h"
#include "core/kiss/LiveBeaconStream.h"

#include <algorithm>

namespace kavetra::fuzz {
namespace {

using Frames = std::vector<std::string>;

Frames feedPieces(std::string_view stream, std::vector<size_t> cuts) {
    KissStreamDeframer deframer;
    Frames frames;
    cuts.push_back(stream.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        cut = std::max(cut, from);
        for (std::string& frame : deframer.feed(stream.substr(from, cut - from))) {
            frames.push_back(std::move(frame));
        }
        from = cut;
    }
    return frames;
}

using Beacons = std::vector<std::pair<std::string, std::string>>;

Beacons beaconsOf(std::string_view stream, std::vector<size_t> cuts) {
    LiveBeaconStream live;
    Beacons beacons;
    cuts.push_back(stream.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        cut = std::max(cut, from);
        for (LiveBeacon& beacon : live.receive(stream.substr(from, cut - from))) {
            beacons.emplace_back(std::move(beacon.received), std::move(beacon.frame));
        }
        from = cut;
    }
    return beacons;
}

void checkBeacons(std::string_view input, const std::vector<size_t>& cuts) {
    // A FEND first: from then on only whole frames count, wherever the reads end.
    const std::string framed = static_cast<char>(FEND) + std::string(input);
    std::vector<size_t> shifted;
    for (size_t cut : cuts) {
        shifted.push_back(cut + 1);
    }
    const Beacons whole = beaconsOf(framed, {});
    require(beaconsOf(framed, shifted) == whole, "beacons do not depend on where reads end");
    for (const auto& [received, frame] : whole) {
        require(frame.size() == LiveBeaconStream::beaconBodySize - 1,
                "a beacon's frame is 92 bytes");
        require(liveFrameOf(received) == frame, "a beacon's frame comes from what was received");
    }
    // Any stream at all, cut anywhere: every beacon is whole.
    for (const auto& [received, frame] : beaconsOf(input, cuts)) {
        require(frame.size() == LiveBeaconStream::beaconBodySize - 1 &&
                    static_cast<unsigned char>(received.back()) != FESC,
                "no beacon ends in half an escape");
    }
}

void deframe(std::string_view input) {
    if (input.empty()) {
        return;
    }
    const size_t cutCount = static_cast<unsigned char>(input[0]) % 8;
    input.remove_prefix(1);
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount && input.size() >= 2; ++i) {
        const size_t value =
            static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]);
        cuts.push_back(value);
        input.remove_prefix(2);
    }
    for (size_t& cut : cuts) {
        cut %= input.size() + 1;
    }
    std::sort(cuts.begin(), cuts.end());

    const Frames whole = feedPieces(input, {});
    require(feedPieces(input, cuts) == whole, "frames do not depend on where the stream is cut");
    // Byte by byte only for short streams: it costs a call per byte.
    if (input.size() <= 512) {
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < input.size(); ++i) {
            everyByte.push_back(i);
        }
        require(feedPieces(input, everyByte) == whole, "byte by byte gives the same frames");
    }

    checkBeacons(input, cuts);

    const char fend = static_cast<char>(FEND);
    for (const std::string& frame : whole) {
        require(frame.size() >= 3 && frame.size() <= KissStreamDeframer::maxFrameSize + 1,
                "a frame holds at least one byte and at most the largest size");
        require(frame.front() == fend && frame.back() == fend &&
                    frame.find(fend, 1) == frame.size() - 1,
                "a frame is FEND, bytes without FEND, FEND");
    }
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::deframe(kavetra::fuzz::asText(data, size));
    return 0;
}
