#include "core/export/JsonLines.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kavetra {

namespace {

std::string latin1ToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | code >> 6));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return utf8;
}

} // namespace

std::string jsonLine(const TelemetryRecord& record, long long recordNumber) {
    nlohmann::ordered_json line;
    line["record"] = recordNumber;
    line["rtc"] = latin1ToUtf8(record.rtcText);
    line["flags"] = latin1ToUtf8(record.subsystemFlags);
    line["rx"] = latin1ToUtf8(record.rxTimeText);
    line["values"] = record.channelValues;
    std::string text = line.dump();
    text += '\n';
    return text;
}

std::string jsonLines(const RecordStore& store) {
    std::string text;
    for (int n = 1; n <= store.recordCount(); ++n) {
        text += jsonLine(store.recordAt(n), n);
    }
    return text;
}

} // namespace kavetra
