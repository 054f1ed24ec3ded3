#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Deterministic made-up beacons and the files that carry them, for kavetra-replay --synthetic,
// the examples, the tests and the benchmarks. Nothing here comes from a real satellite.
namespace kavetra::synthetic {

// Seconds since 1970 of the first synthetic beacon: 2020-12-18 13:45:10 UTC.
inline constexpr std::int64_t firstBeaconTime = 1608299110;

// The 90-byte payload of beacon `index` (0, 1, ...): counters that grow, the ADCS1 flag on
// every other beacon, and bytes that need KISS escapes in every fifth one.
std::string payload(int index);

// The same beacon of a run of its own: `seed` moves the uptime, so that beacons of runs with
// other seeds are never the same frames (a station takes them for new beacons, not repeats).
// Seed 0 gives payload(index).
std::string payload(int index, std::uint32_t seed);

// FEND, command byte, two header bytes and the payload, escaped, FEND.
std::string beaconFrame(const std::string& payload, unsigned char command = 0x00);

// The receive time of beacon `index` as the live feed writes it (27 characters).
std::string receiveTime(int index);

// `count` beacons as the live feed logs them: a text timestamp frame, then the beacon frame.
std::string kissLog(int count);

// `count` lines "yyyy-MM-dd HH:mm:ss|<hex of header and payload>", LF line ends.
std::string satnogsCsv(int count);

// `count` text dump blocks, with the ADCS part on every other block; CR LF line ends.
std::string textDump(int count);

// The example files that the README shows kavetra-decode on, by file name.
struct ExampleFile {
    std::string name;
    std::string bytes;
};
std::vector<ExampleFile> exampleFiles();

} // namespace kavetra::synthetic
