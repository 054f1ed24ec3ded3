#pragma once

#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/TelemetryRecord.h"

#include <array>
#include <string>
#include <string_view>

namespace kavetra {

// The texts of the record view's channel rows: selector captions, value boxes, unit labels.
struct RecordViewTexts {
    std::array<std::string, channelCount> captions;
    std::array<std::string, channelCount> values;
    std::array<std::string, channelCount> units;

    // Captions and units from the channel table, value boxes empty: the view after start-up.
    static RecordViewTexts initial();

    // Fills the value boxes from the record. A value without a text (hexadecimal out of range)
    // leaves its box as it was.
    void showValues(const TelemetryRecord& record, std::string_view decimalSeparator);
};

} // namespace kavetra
