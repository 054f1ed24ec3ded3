/*
 * Builds the same made-up beacons on every call from an index alone. payload derives a 90-byte
 * buffer from the index, beaconFrame wraps it as an escaped KISS frame, and receiveTime spaces the
 * beacons about a minute apart. kissLog, satnogsCsv and textDump repeat these pieces for beacons 0
 * to count-1 in three file formats. The values the text dump prints come from the same formulas as
 * the payload bytes, so a decoder's output can be checked against the dump. exampleFiles adds
 * malformed and foreign frames around these beacons.
 */
#include "core/synthetic/SyntheticBeacons.h"

#include "core/kiss/Kiss.h"
#include "core/kiss/KissLogWriter.h"
#include "core/telemetry/Conversions.h"

#include <chrono>

namespace kavetra::synthetic {

namespace {

// Writes the low 16 bits of value big-endian at the 1-based position `position` (string indexes
// position-1 and position), the same counting the decoder's reads use; a direct bytes[n] elsewhere
// is 1-based position n+1.
void put16(std::string& bytes, size_t position, unsigned value) {
    bytes[position - 1] = static_cast<char>(value >> 8 & 0xFF);
    bytes[position] = static_cast<char>(value & 0xFF);
}

void put32(std::string& bytes, size_t position, std::uint32_t value) {
    put16(bytes, position, value >> 16);
    put16(bytes, position + 2, value & 0xFFFF);
}

// Beacon n arrives 60 s after beacon n-1 plus a varying 7 + 13*(n % 70) ms, so the receive times
// differ in their milliseconds; index 1 lands 60020 ms after firstBeaconTime, and the added offset
// never exceeds 904 ms.
std::chrono::system_clock::time_point momentOf(int index) {
    return std::chrono::system_clock::time_point{std::chrono::seconds{firstBeaconTime}} +
           std::chrono::milliseconds{60'000LL * index + 7 + 13 * (index % 70)};
}

std::string text(int value) {
    return numberText(value, ".");
}

} // namespace

std::string payload(int index) {
    std::string bytes(90, '\0');
    const auto i = static_cast<unsigned>(index);
    // The two values differ only in bit 0x04, which the decoder reads as the ADCS1 flag that
    // decides whether the Bdot block is decoded.
    bytes[4] = static_cast<char>(index % 2 == 0 ? 0x3F : 0x3B); // ADCS1 on even beacons
    bytes[6] = static_cast<char>(17 + i / 1000 % 200);          // EPS boot count
    put32(bytes, 8, 3600 + 60 * i);                             // uptime
    // The satellite clock runs three seconds behind the receive time's whole second.
    put32(bytes, 12, static_cast<std::uint32_t>(firstBeaconTime + 60 * index - 3));
    bytes[18] = static_cast<char>(180 + i % 10);                  // battery voltage / 40
    bytes[19] = static_cast<char>(3);                             // cell balance / 4
    bytes[20] = static_cast<char>(-15 + static_cast<int>(i % 7)); // battery current / 10
    bytes[21] = static_cast<char>(45);
    bytes[22] = static_cast<char>(21 + static_cast<int>(i % 5) - 2);
    bytes[23] = static_cast<char>(25);
    bytes[24] = static_cast<char>(165);
    bytes[25] = static_cast<char>(i % 30);
    bytes[26] = static_cast<char>(17 + i / 1000 % 200); // COM boot count
    put16(bytes, 28, 1200 + i);
    put16(bytes, 30, 1180 + i);
    // The mask stores a negative value as 16-bit two's complement: -95 becomes 0xFFA1, which the
    // decoder's signed read turns back into -95.
    put16(bytes, 32, static_cast<unsigned>(-95 - static_cast<int>(i % 20)) & 0xFFFF);
    bytes[33] = static_cast<char>(i % 3);
    bytes[34] = static_cast<char>(i % 2);
    put16(bytes, 36, static_cast<unsigned>(-12) & 0xFFFF);
    put16(bytes, 38, 34);
    put16(bytes, 40, 56);
    bytes[41] = static_cast<char>(2);
    put16(bytes, 43, static_cast<unsigned>(-300 + static_cast<int>(i % 600)) & 0xFFFF);
    put16(bytes, 45, 120);
    put16(bytes, 47, static_cast<unsigned>(-7) & 0xFFFF);
    put16(bytes, 69, 3 + i / 1000);
    put16(bytes, 75, 0xABCD);
    // Beacons 0, 5, 10, ... carry these bytes at positions 81 to 83, past every decoded value, so
    // they test only the KISS escaping.
    if (index % 5 == 0) {
        // Data bytes that collide with FEND and FESC.
        bytes[80] = static_cast<char>(FEND);
        bytes[81] = static_cast<char>(FESC);
        bytes[82] = static_cast<char>(TFEND);
    }
    return bytes;
}

std::string payload(int index, std::uint32_t seed) {
    std::string bytes = payload(index);
    // The uptime counts on from a start of the run's own.
    put32(bytes, 8, 3600 + 60 * static_cast<std::uint32_t>(index) + seed);
    return bytes;
}

std::string beaconFrame(const std::string& payload, unsigned char command) {
    std::string body;
    body.push_back(static_cast<char>(command));
    // The header bytes 0x01 0x02 are the ones satnogsCsv writes as "0102"; escaping covers
    // command, header and payload, and the FENDs are added afterwards so they stay unescaped
    // delimiters.
    body.append("\x01\x02", 2);
    body += payload;
    std::string frame(1, static_cast<char>(FEND));
    frame += escapeKiss(body);
    frame.push_back(static_cast<char>(FEND));
    return frame;
}

std::string receiveTime(int index) {
    return utcClockText(momentOf(index)) + " UTC";
}

std::string kissLog(int count) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        log += timestampFrame(receiveTime(i));
        log += beaconFrame(payload(i));
    }
    return log;
}

std::string satnogsCsv(int count) {
    std::string csv;
    for (int i = 0; i < count; ++i) {
        // Keeps the first 19 characters, the date and the whole-second time, and drops the
        // milliseconds and " UTC".
        csv += receiveTime(i).substr(0, 19);
        csv += "|0102";
        for (char c : payload(i)) {
            csv += byteToHex(static_cast<unsigned char>(c));
        }
        csv += '\n';
    }
    return csv;
}

std::string textDump(int count) {
    std::string dump = "Beacon dump\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        const std::string lines[] = {
            std::string("AIS:"),
            "\tBoot count: " + text(3 + i / 1000),
            "\tUnique MSSI: 43981",
            std::string("COM:"),
            "\tBoot count: " + text(17 + i / 1000 % 200),
            "\tPackets received: " + text(1200 + i),
            "\tPackets send: " + text(1180 + i),
            "\tLatest rssi: " + text(-95 - i % 20),
            "\tLatest bit corrections: " + text(i % 3),
            "\tLatest byte corrections: " + text(i % 2),
            std::string("EPS:"),
            "\tBoot count: " + text(17 + i / 1000 % 200),
            "\tUp time: " + text(3600 + 60 * i) + " seconds",
            "\tReal time clock: " + dateTimeText(unixSecondsToDate(firstBeaconTime + 60 * i - 3)),
            "\tBattery voltage: " + text(40 * (180 + i % 10)) + " mV",
            "\tCell difference: 12 mV",
            "\tBattery current: " + text(10 * (-15 + i % 7)) + " mA",
            "\tSolar power: 900",
            "\tTemperature: " + text(21 + i % 5 - 2) + " C",
            "\tPA temperature: 25 C",
        };
        for (const std::string& line : lines) {
            dump += line;
            dump += "\r\n";
        }
        // Even blocks get the ADCS part, matching the even payloads that carry the ADCS1 flag; odd
        // blocks end with a blank line instead.
        if (i % 2 == 0) {
            dump += "ADCS:\r\n\tState: 2\r\n\tBdot: (-12, 34, 56)\r\n";
        } else {
            dump += "\r\n";
        }
    }
    return dump;
}

std::vector<ExampleFile> exampleFiles() {
    // A day's log as the live feed writes it, with the odd frames that logs of other programs
    // hold: an empty frame, a frame of another length, bytes between two frames (they share
    // the FENDs around them and so read as a frame of their own), a binary timestamp and a
    // beacon on another port.
    std::string kss = kissLog(4);
    kss += std::string("\xC0\xC0", 2);
    // A command-0 data frame of 19 bytes, too short to pass the beacon-length rule.
    kss += std::string("\xC0\x00", 2) + std::string(19, 'x') + std::string("\xC0");
    kss += "junk outside frames\xC0";
    std::string binaryTimestamp = "\xC0\x09";
    const std::uint64_t milliseconds = 1608300000123;
    for (int shift = 56; shift >= 0; shift -= 8) {
        binaryTimestamp.push_back(static_cast<char>(milliseconds >> shift & 0xFF));
    }
    binaryTimestamp.push_back(static_cast<char>(FEND));
    kss += binaryTimestamp;
    // Beacon 4 goes out on command 0x10, with no timestamp frame before it.
    kss += beaconFrame(payload(4), 0x10);
    kss += timestampFrame(receiveTime(5));
    kss += beaconFrame(payload(5));

    // A SatNOGS export: beacons, a frame cut short and a blank line.
    std::string csv = satnogsCsv(3);
    // Beacon 3's line holds only the header and five payload bytes, the fifth being the flag byte.
    csv += receiveTime(3).substr(0, 19) + "|0102" + "00000000" + "3F" + "\n";
    csv += "\n";
    // Each call gives the same lines, so cutting off the text of the first four leaves just the
    // lines of beacons 4 and 5.
    csv += satnogsCsv(6).substr(satnogsCsv(4).size());

    return {
        {"2020-12-18_kavetra.kss", kss},
        {"kavetra-99871.csv", csv},
        {"dump.txt", textDump(4)},
    };
}

} // namespace kavetra::synthetic
