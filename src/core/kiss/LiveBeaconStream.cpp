#include "core/kiss/LiveBeaconStream.h"

#include "core/kiss/Kiss.h"
#include "core/telemetry/BeaconDecoder.h"

namespace kavetra {

namespace {

constexpr size_t headerSize = 3; // command byte and two header bytes

} // namespace

bool isKissDataCommand(unsigned char command) {
    return (command & 0x0F) == 0;
}

std::string liveFrameOf(std::string_view received) {
    std::string body = frameBody(received);
    if (body.size() != LiveBeaconStream::beaconBodySize) {
        return {};
    }
    return body.substr(1);
}

std::string livePayloadOf(std::string_view received) {
    std::string frame = liveFrameOf(received);
    return frame.empty() ? frame : frame.substr(headerSize - 1);
}

void LiveBeaconStream::reset() {
    m_deframer.reset();
    m_framed = false;
    m_heldBare.clear();
}

void LiveBeaconStream::receiveBare(std::string_view read, std::vector<LiveBeacon>& beacons) {
    std::string joined;
    if (!m_heldBare.empty()) {
        joined = std::move(m_heldBare);
        m_heldBare.clear();
        joined.append(read);
        read = joined;
    }
    if (read.find(static_cast<char>(FEND)) != std::string_view::npos) {
        m_framed = true;
        return;
    }
    if (!read.empty() && static_cast<unsigned char>(read.back()) == FESC) {
        // Half an escape: taken alone its FESC would stand for itself and the beacon would end
        // in a wrong byte. A bare beacon is at most twice its body long once escaped.
        if (read.size() < 2 * beaconBodySize) {
            m_heldBare.assign(read);
        }
        return;
    }
    take(std::string(read), beacons);
}

void LiveBeaconStream::take(std::string received, std::vector<LiveBeacon>& beacons) {
    std::string body = frameBody(received);
    if (body.size() != beaconBodySize) {
        return;
    }
    if (!isKissDataCommand(static_cast<unsigned char>(body.front()))) {
        ++m_notBeacons;
        return;
    }
    body.erase(0, 1);
    beacons.push_back({std::move(received), std::move(body)});
}

std::vector<LiveBeacon> LiveBeaconStream::receive(std::string_view read) {
    std::vector<LiveBeacon> beacons;
    if (!m_framed) {
        receiveBare(read, beacons);
    }
    // Bytes before the first FEND lie outside any frame, so a bare read fed here never becomes
    // a frame of its own: it may go in whatever became of it above.
    for (std::string& frame : m_deframer.feed(read)) {
        take(std::move(frame), beacons);
    }
    return beacons;
}

static_assert(LiveBeaconStream::beaconBodySize == headerSize + beaconPayloadSize);

} // namespace kavetra
