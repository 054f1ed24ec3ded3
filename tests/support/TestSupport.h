#pragma once

#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace kavetra::test {

// A payload of `size` zero bytes with the given (position counted from 1, byte) pairs set.
inline std::string payloadWith(std::initializer_list<std::pair<int, unsigned char>> bytes,
                               size_t size = beaconPayloadSize) {
    std::string payload(size, '\0');
    for (const auto& [position, value] : bytes) {
        payload[static_cast<size_t>(position - 1)] = static_cast<char>(value);
    }
    return payload;
}

inline std::string bytesOf(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) {
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// The record that decoding `payload` alone makes; an empty one when it does not decode whole.
inline TelemetryRecord decodedRecord(std::string_view payload) {
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{store, receiveTime, diagnostics};
    if (decodeBeacon(payload, context) != DecodeStatus::Complete) {
        return {};
    }
    return store.recordAt(1);
}

} // namespace kavetra::test
