#pragma once

#include "core/kiss/Kiss.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/ReadingContext.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavetra::test {

// A beacon payload told apart by its boot count byte (position 7, channel 6) and, optionally,
// carrying the bytes that need escapes at positions 10 (0xC0) and 20-21 (0xDB 0xDC).
inline std::string taggedPayload(unsigned char tag, bool withSpecialBytes = false) {
    std::string payload = payloadWith({{7, tag}});
    if (withSpecialBytes) {
        payload[9] = static_cast<char>(FEND);
        payload[19] = static_cast<char>(FESC);
        payload[20] = static_cast<char>(TFEND);
    }
    return payload;
}

// Command byte, two header bytes, payload: the 93-byte body of a beacon frame.
inline std::string beaconBody(unsigned char command, std::string_view payload) {
    std::string body = bytesOf({command, 0x42, 0x43});
    body.append(payload);
    return body;
}

inline std::string kissFrame(std::string_view body) {
    return static_cast<char>(FEND) + escapeKiss(body) + static_cast<char>(FEND);
}

inline std::string textStampBody(std::string_view text) {
    return static_cast<char>(timestampCommand) + std::string(text);
}

inline std::string binaryStampBody(std::uint64_t milliseconds) {
    std::string body(1, static_cast<char>(timestampCommand));
    for (int shift = 56; shift >= 0; shift -= 8) {
        body.push_back(static_cast<char>((milliseconds >> shift) & 0xFF));
    }
    return body;
}

// The decoder's diagnostic line for a payload.
inline std::string hexDump(std::string_view payload) {
    std::string line;
    for (char c : payload) {
        line += byteToHex(static_cast<unsigned char>(c));
    }
    return line;
}

// A store, receive time and diagnostic log to read into. The store allocates all its records up
// front, so it lives on the heap.
struct KissReader {
    explicit KissReader(std::string initialReceiveTime)
        : receiveTimeText(std::move(initialReceiveTime)) {}

    std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
    std::string receiveTimeText;
    DiagnosticLog diagnostics;
    ReadingContext context{*store, receiveTimeText, diagnostics};

    std::vector<std::string> diagnosticLines() const {
        const std::string& text = diagnostics.text();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                // Keep an unterminated rest visible so that the comparison fails.
                lines.push_back(text.substr(start) + "<no CR LF>");
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
};

} // namespace kavetra::test
