#include "core/telemetry/BeaconDecoder.h"

#include "core/telemetry/Conversions.h"

#include <array>
#include <cstdint>

namespace kavetra {

namespace {

// Big-endian reads at 1-based positions; callers check the payload's length first.
class Bytes {
public:
    explicit Bytes(std::string_view payload) : m_payload(payload) {}

    bool has(size_t lastPosition) const { return m_payload.size() >= lastPosition; }
    double u8(size_t position) const { return byte(position); }
    double s8(size_t position) const {
        const unsigned value = byte(position);
        return value > 127 ? static_cast<double>(value) - 256 : value;
    }
    double u16(size_t position) const { return word(position); }
    double s16(size_t position) const {
        const unsigned value = word(position);
        return value > 32767 ? static_cast<double>(value) - 65536 : value;
    }
    std::uint32_t u32(size_t position) const {
        return static_cast<std::uint32_t>(word(position)) << 16 | word(position + 2);
    }

private:
    unsigned byte(size_t position) const {
        return static_cast<unsigned char>(m_payload[position - 1]);
    }
    unsigned word(size_t position) const { return byte(position) << 8 | byte(position + 1); }

    std::string_view m_payload;
};

// The flag byte's bits as text, the highest first: one copy per beacon.
constexpr std::array<std::array<char, 8>, 256> flagTexts = [] {
    std::array<std::array<char, 8>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned i = 0; i < 8; ++i) {
            table[byte][i] = (byte & (0x80U >> i)) != 0 ? '1' : '0';
        }
    }
    return table;
}();

} // namespace

DecodeStatus decodeBeacon(std::string_view payload, ReadingContext& context) {
    TelemetryRecord* record = context.store.appendRecord();
    if (record == nullptr) {
        return DecodeStatus::StoreFull;
    }
    // Building the dump is a good part of the decoder's time: skip it when nobody keeps it.
    if (context.diagnostics.keepsLines()) {
        context.diagnostics.appendHexDumpLine(payload);
    }
    record->rxTimeText = context.receiveTimeText;

    // Each value is written only when all of its bytes are there; the first one that is not
    // ends the decoding and the record keeps what was written before it.
    const Bytes bytes(payload);
    auto& v = record->channelValues;
    constexpr DecodeStatus shortPayload = DecodeStatus::ShortPayload;

    if (!bytes.has(5)) {
        return shortPayload;
    }
    const auto flagByte = static_cast<unsigned char>(payload[4]);
    record->subsystemFlags.assign(flagTexts[flagByte].data(), 8);

    if (!bytes.has(15)) {
        return shortPayload;
    }
    assignUnixTimeText(record->rtcText, bytes.u32(12));

    if (!bytes.has(27)) {
        return shortPayload;
    }
    v[0] = bytes.u8(27);
    if (!bytes.has(29)) {
        return shortPayload;
    }
    v[1] = bytes.u16(28);
    if (!bytes.has(31)) {
        return shortPayload;
    }
    v[2] = bytes.u16(30);
    if (!bytes.has(33)) {
        return shortPayload;
    }
    v[3] = bytes.s16(32);
    if (!bytes.has(34)) {
        return shortPayload;
    }
    v[4] = bytes.u8(34);
    if (!bytes.has(35)) {
        return shortPayload;
    }
    v[5] = bytes.u8(35);

    // Everything up to position 35 is there from here on.
    v[6] = bytes.u8(7);
    v[7] = bytes.u32(8);
    v[8] = 40 * bytes.u8(19);
    v[9] = 4 * bytes.u8(20);
    v[10] = 10 * bytes.s8(21);
    v[11] = 20 * bytes.u8(22);
    v[12] = bytes.s8(23);
    v[13] = bytes.s8(24);

    if (!bytes.has(70)) {
        return shortPayload;
    }
    v[14] = bytes.u16(69);
    if (!bytes.has(76)) {
        return shortPayload;
    }
    v[15] = bytes.u16(75);

    // The ADCS1 flag (bit value 4) says whether the Bdot block holds data.
    if ((flagByte & 0x04) != 0) {
        v[16] = bytes.u8(42);
        v[17] = bytes.s16(36);
        v[18] = bytes.s16(38);
        v[19] = bytes.s16(40);
    }
    v[20] = 20 * bytes.u8(25);
    v[21] = 40 * bytes.u8(26);
    v[22] = v[23] = v[24] = v[25] = 0;
    v[32] = bytes.s16(43);
    v[33] = bytes.s16(45);
    v[34] = bytes.s16(47);
    return DecodeStatus::Complete;
}

} // namespace kavetra
