#include "apps/decode/ChannelList.h"

#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ChannelTable.h"

namespace kavetra::cli {

std::string channelListText() {
    std::string text = "index\tpanel\tcaption\tunit\tkey\n";
    for (int index = 0; index < channelCount; ++index) {
        const ChannelInfo& info = ChannelTable::channel(index);
        const std::string_view panel = ChannelTable::panelCaption(info.panel);
        text.append(std::to_string(index)).push_back('\t');
        // The one channel outside every panel is still in the table and in the CSV.
        text.append(panel.empty() ? std::string_view("-") : panel).push_back('\t');
        text.append(info.caption).push_back('\t');
        text.append(info.unit).push_back('\t');
        text.append(channelKey(index)).push_back('\n');
    }
    return text;
}

} // namespace kavetra::cli
