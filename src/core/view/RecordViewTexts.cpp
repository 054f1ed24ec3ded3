#include "core/view/RecordViewTexts.h"

#include "core/telemetry/Conversions.h"

namespace kavetra {

RecordViewTexts RecordViewTexts::initial() {
    RecordViewTexts texts;
    for (int i = 0; i < channelCount; ++i) {
        const ChannelInfo& info = ChannelTable::channel(i);
        const auto index = static_cast<size_t>(i);
        texts.captions[index] = std::string(info.caption);
        texts.units[index] = std::string(info.unit);
    }
    return texts;
}

void RecordViewTexts::showValues(const TelemetryRecord& record, std::string_view decimalSeparator) {
    for (int i = 0; i < channelCount; ++i) {
        const auto index = static_cast<size_t>(i);
        // Each box stands on its own: one value without a text must not blank the others.
        if (auto text = channelValueText(i, record.channelValues[index], decimalSeparator)) {
            values[index] = std::move(*text);
        }
    }
}

} // namespace kavetra
