#pragma once

#include "core/forward/QueuedBeacon.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// The bytes of a forwarding queue on disk.
//
// The queue file: a 24-byte header ("KVTQUEUE", format 1, its generation), then records:
//   "KQ", body length (u32), CRC-32 of the body (u32), body = receive time in ms (i64), frame;
//   or "KN", as "KQ" but the body = receive time in ms (i64), point time in ns (i64), frame.
// All numbers little-endian. Records are only ever appended; a record cut short by a crash or
// power loss fails its length or checksum test and is dropped, never delivered garbled.
//
// The acknowledgement file: two 32-byte slots written in turn, each
//   "KVTA", counter (u64), generation (u64), offset (u64), CRC-32 of the 28 bytes before (u32).
// The slot with the highest counter that passes its checksum tells where the undelivered
// records of the queue file of that generation begin; a slot torn while written leaves the
// other one standing. A queue file of another generation (rewritten without its delivered
// records) starts at its first record.
namespace queue_format {

inline constexpr std::string_view fileMagic = "KVTQUEUE";
inline constexpr std::uint32_t formatVersion = 1;
inline constexpr size_t headerSize = 24;
inline constexpr size_t recordHeaderSize = 10;
// Far above a KISS frame: anything longer is damage, not a beacon.
inline constexpr std::uint32_t maxBodySize = 65536;
inline constexpr size_t ackSlotSize = 32;
inline constexpr size_t ackFileSize = 2 * ackSlotSize;

std::uint32_t crc32(std::string_view bytes);

std::string encodeHeader(std::uint64_t generation);
// The generation of a valid header, nothing for anything else.
std::optional<std::uint64_t> decodeHeader(std::string_view bytes);

std::string encodeRecord(const QueuedBeacon& beacon);

struct RecordEntry {
    // Where the record starts in the file and how many bytes it takes in all.
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::int64_t receivedAtMs = 0;
    // The point time a "KN" record carries; 0 for a "KQ" record.
    std::int64_t pointTimeNs = 0;
};

// The record that starts at `offset`, if a whole valid one does.
std::optional<RecordEntry> recordAt(std::string_view bytes, std::uint64_t offset);
// The beacon of a record's bytes (as located by recordAt).
QueuedBeacon beaconOf(std::string_view recordBytes);

struct ScanResult {
    std::vector<RecordEntry> records;
    // Where the last valid record ends: what follows is a torn record or junk.
    std::uint64_t validEnd = 0;
    // Bytes between valid records that belonged to none (damage inside the file).
    std::uint64_t damagedBytes = 0;
};

// The valid records from `start` on. Damage between two valid records is stepped over.
ScanResult scanRecords(std::string_view bytes, std::uint64_t start);

struct AckState {
    std::uint64_t counter = 0;
    std::uint64_t generation = 0;
    std::uint64_t offset = 0;
};

// The slot that `state.counter` goes to, and its 32 bytes.
size_t ackSlotOffset(std::uint64_t counter);
std::string encodeAckSlot(const AckState& state);
// The newest valid slot of the acknowledgement file's bytes.
std::optional<AckState> decodeAck(std::string_view bytes);

} // namespace queue_format
} // namespace kavetra
