#include "ui/WindowLayout.h"

namespace kavetra::layout {

namespace {
// Where the rows that are never seen are put: right of the client area.
constexpr int hiddenLeft = 760;
constexpr int hiddenTop = 240;
} // namespace

ChannelRowPlace channelRow(int channel) {
    const ChannelInfo& info = ChannelTable::channel(channel);
    if (info.panel == Panel::Hidden) {
        return {QRect(hiddenLeft, hiddenTop, 121, 17), QRect(hiddenLeft + 128, hiddenTop, 49, 19),
                QRect(hiddenLeft + 184, hiddenTop, 33, 17)};
    }
    const int y = info.rowOffset;
    // Two captions are narrower so that their longer neighbours' boxes keep their place.
    const int selectorWidth = (channel == 3 || channel == 5) ? 113 : 121;
    ChannelRowPlace place{QRect(info.left, y, selectorWidth, 17), QRect(info.left + 128, y, 49, 19),
                          QRect(info.left + 184, y, 33, 17)};
    if (channel == uptimeChannel) {
        // The uptime text is long: a wide box, and its unit would only repeat the "d".
        place.valueBox.setWidth(89);
        place.unitLabel.moveTo(hiddenLeft, hiddenTop + 40);
    }
    return place;
}

} // namespace kavetra::layout
