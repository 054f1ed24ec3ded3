/*
 * Encodes and decodes the bytes of the queue and acknowledgement files, all little-endian through
 * put and get. Records carry a CRC-32 of their body, computed with a table built at compile time
 * from the reflected polynomial. recordAt checks a single record. scanRecords walks forward with
 * it and, on a bad spot, searches for the next record that passes recordAt, counting the bytes it
 * skips. beaconOf expects bytes that recordAt has already validated. Acknowledgements alternate
 * between two checksummed slots, and decodeAck takes the valid slot with the highest counter.
 */
#include "core/forward/QueueFileFormat.h"

#include <algorithm>
#include <array>

namespace kavetra::queue_format {

namespace {

constexpr std::string_view recordMagic = "KQ";
// A record that carries its point time besides the receive time.
constexpr std::string_view timedRecordMagic = "KN";

// The bytes of a record's body before its frame.
size_t bodyHeadSize(std::string_view magic) {
    // Any magic other than "KN" gets 8. beaconOf relies on its bytes having passed recordAt's
    // magic test.
    return magic == timedRecordMagic ? 16 : 8;
}
constexpr std::string_view ackMagic = "KVTA";

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crcTable = makeCrcTable();

// Writes the value's sizeof bytes, lowest first, so a u32 of 0x01020304 is written as 04 03 02 01.
// A negative i64 keeps its two's-complement bits through the cast.
template <typename Number> void put(std::string& out, Number value) {
    auto bits = static_cast<std::uint64_t>(value);
    for (size_t i = 0; i < sizeof(Number); ++i) {
        out.push_back(static_cast<char>(bits & 0xFF));
        bits >>= 8;
    }
}

// Reads from the highest byte down, shifting each into place. There is no bounds check: the caller
// must make sure that at + sizeof(Number) <= bytes.size().
template <typename Number> Number get(std::string_view bytes, size_t at) {
    std::uint64_t bits = 0;
    for (size_t i = sizeof(Number); i-- > 0;) {
        bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return static_cast<Number>(bits);
}

} // namespace

std::uint32_t crc32(std::string_view bytes) {
    // Starts with all bits set and inverts the result, as the standard CRC-32 does.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c = crcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::string encodeHeader(std::uint64_t generation) {
    // 8 magic bytes, then the u32 version at byte 8, 4 zero bytes, and the u64 generation at byte
    // 16: 24 bytes, which is headerSize.
    std::string header(fileMagic);
    put(header, formatVersion);
    put(header, std::uint32_t{0});
    put(header, generation);
    return header;
}

std::optional<std::uint64_t> decodeHeader(std::string_view bytes) {
    if (bytes.size() < headerSize || bytes.substr(0, fileMagic.size()) != fileMagic ||
        get<std::uint32_t>(bytes, 8) != formatVersion) {
        return std::nullopt;
    }
    return get<std::uint64_t>(bytes, 16);
}

std::string encodeRecord(const QueuedBeacon& beacon) {
    std::string body;
    body.reserve(16 + beacon.frame.size());
    put(body, beacon.receivedAtMs);
    // A point time of 0 means "none", so such a beacon is written as "KQ" and reads back with
    // pointTimeNs 0.
    if (beacon.pointTimeNs != 0) {
        put(body, beacon.pointTimeNs);
    }
    body.append(beacon.frame);
    std::string record(beacon.pointTimeNs != 0 ? timedRecordMagic : recordMagic);
    record.reserve(recordHeaderSize + body.size());
    put(record, static_cast<std::uint32_t>(body.size()));
    // The checksum covers only the body. The magic and length are checked by recordAt's own tests.
    put(record, crc32(body));
    record.append(body);
    return record;
}

std::optional<RecordEntry> recordAt(std::string_view bytes, std::uint64_t offset) {
    // offset is compared with the size first, so that bytes.size() - offset cannot wrap around.
    if (offset > bytes.size() || bytes.size() - offset < recordHeaderSize) {
        return std::nullopt;
    }
    const auto at = static_cast<size_t>(offset);
    const std::string_view magic = bytes.substr(at, 2);
    if (magic != recordMagic && magic != timedRecordMagic) {
        return std::nullopt;
    }
    const auto length = get<std::uint32_t>(bytes, at + 2);
    // The length must at least hold the body head, so reading the times stays inside the body. The
    // subtraction cannot wrap, because the check above guarantees 10 bytes from at.
    if (length < bodyHeadSize(magic) || length > maxBodySize ||
        bytes.size() - at - recordHeaderSize < length) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(at + recordHeaderSize, length);
    if (crc32(body) != get<std::uint32_t>(bytes, at + 6)) {
        return std::nullopt;
    }
    return RecordEntry{offset, static_cast<std::uint32_t>(recordHeaderSize + length),
                       get<std::int64_t>(body, 0),
                       magic == timedRecordMagic ? get<std::int64_t>(body, 8) : 0};
}

QueuedBeacon beaconOf(std::string_view recordBytes) {
    const size_t head = bodyHeadSize(recordBytes.substr(0, 2));
    // Bytes too short for the head give an empty default beacon.
    if (recordBytes.size() < recordHeaderSize + head) {
        return {};
    }
    QueuedBeacon beacon{get<std::int64_t>(recordBytes, recordHeaderSize),
                        std::string(recordBytes.substr(recordHeaderSize + head)), 0};
    if (head == 16) {
        beacon.pointTimeNs = get<std::int64_t>(recordBytes, recordHeaderSize + 8);
    }
    return beacon;
}

ScanResult scanRecords(std::string_view bytes, std::uint64_t start) {
    ScanResult result;
    // A start past the end is clamped, so the loop does not run and validEnd is the file size.
    result.validEnd = std::min<std::uint64_t>(start, bytes.size());
    std::uint64_t pos = result.validEnd;
    while (pos < bytes.size()) {
        if (const auto entry = recordAt(bytes, pos)) {
            result.records.push_back(*entry);
            pos += entry->size;
            result.validEnd = pos;
            continue;
        }
        // Not a record here: look for the next one that is whole. Only records start with
        // the magic, so the search mostly jumps from one candidate to the next.
        std::uint64_t next = pos + 1;
        std::optional<RecordEntry> found;
        while (next < bytes.size()) {
            // Both magics begin with 'K'.
            const size_t candidate = bytes.find('K', static_cast<size_t>(next));
            if (candidate == std::string_view::npos) {
                break;
            }
            found = recordAt(bytes, candidate);
            if (found) {
                break;
            }
            next = candidate + 1;
        }
        if (!found) {
            // A torn tail: what the last write left unfinished.
            break;
        }
        // The bytes from the failed position up to the next valid record count as damage: from pos
        // 100 to a record at 130, that is 30 bytes.
        result.damagedBytes += found->offset - pos;
        pos = found->offset;
    }
    return result;
}

size_t ackSlotOffset(std::uint64_t counter) {
    // An even counter uses slot 0 and an odd one uses byte 32. Each write overwrites only the
    // older slot, so a torn write leaves the newer slot intact.
    return static_cast<size_t>(counter % 2) * ackSlotSize;
}

std::string encodeAckSlot(const AckState& state) {
    std::string slot(ackMagic);
    put(slot, state.counter);
    put(slot, state.generation);
    put(slot, state.offset);
    // 4 + 8 + 8 + 8 = 28 bytes are checksummed, and the CRC brings the slot to 32 bytes.
    put(slot, crc32(slot));
    return slot;
}

std::optional<AckState> decodeAck(std::string_view bytes) {
    std::optional<AckState> newest;
    // At most two slots are read. Bytes past ackFileSize, or a trailing partial slot, are ignored.
    for (size_t at = 0; at + ackSlotSize <= bytes.size() && at < ackFileSize; at += ackSlotSize) {
        const std::string_view slot = bytes.substr(at, ackSlotSize);
        if (slot.substr(0, ackMagic.size()) != ackMagic ||
            crc32(slot.substr(0, ackSlotSize - 4)) != get<std::uint32_t>(slot, ackSlotSize - 4)) {
            continue;
        }
        const AckState state{get<std::uint64_t>(slot, 4), get<std::uint64_t>(slot, 12),
                             get<std::uint64_t>(slot, 20)};
        // The higher counter wins. On equal counters, the first slot read is kept.
        if (!newest || state.counter > newest->counter) {
            newest = state;
        }
    }
    return newest;
}

} // namespace kavetra::queue_format
