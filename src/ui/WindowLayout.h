#pragma once

#include "core/telemetry/ChannelTable.h"

#include <QRect>

#include <array>
#include <string_view>

// Where the window's controls stand: pixels at 96 dpi (Qt scales them on high-DPI screens),
// top-level controls in the client area, the controls of a panel relative to the panel.
namespace kavetra::layout {

inline constexpr QSize clientArea(727, 679);

struct PanelPlace {
    Panel panel;
    const char* objectName;
    QRect geometry;
};

inline constexpr std::array<PanelPlace, 6> panels = {{
    {Panel::Ais1, "Frame6", QRect(8, 32, 233, 129)},
    {Panel::Ais2, "Frame4", QRect(8, 168, 233, 129)},
    {Panel::Eps, "Frame3", QRect(248, 32, 233, 265)},
    {Panel::Com, "Frame2", QRect(488, 64, 233, 129)},
    {Panel::Adcs1, "Frame5", QRect(488, 200, 233, 97)},
    {Panel::Adcs2, "Frame7", QRect(8, 304, 713, 49)},
}};

// The controls of one channel row.
struct ChannelRowPlace {
    QRect selector;
    QRect valueBox;
    QRect unitLabel;
};

// A row's three controls inside its panel; rows without a panel (channel 21) and the uptime's
// unit label lie outside the client area, where they exist but are never seen.
ChannelRowPlace channelRow(int channel);

// The chart frame and what it holds (relative to the frame).
inline constexpr QRect chartFrame(8, 360, 713, 281);
inline constexpr QRect chart(8, 16, 697, 257);
inline constexpr QRect styleBox(680, 256, 25, 17);

// The top strip.
inline constexpr QRect tcpSwitch(8, 8, 81, 17);
inline constexpr QRect connectionLamp(104, 12, 17, 9);
inline constexpr QRect connectionStatus(128, 8, 241, 17);
inline constexpr QRect lampLegend(536, 32, 185, 17);
inline QRect subsystemLamp(int index) {
    return {536 + 32 * index, 16, 17, 9};
}

// The clock rows of the EPS panel: caption labels and value labels.
inline constexpr QRect rtcCaption(24, 208, 33, 17);
inline constexpr QRect rtcLabel(88, 208, 137, 17);
inline constexpr QRect rxCaption(24, 224, 49, 17);
inline constexpr QRect rxLabel(80, 224, 145, 17);
inline constexpr QRect differenceCaption(24, 240, 73, 17);
inline constexpr QRect differenceLabel(152, 240, 73, 17);

// The bottom row.
inline constexpr QRect screenshotButton(8, 648, 33, 21);
inline constexpr QRect statusLine(48, 648, 513, 19);
inline constexpr QRect counter(560, 648, 65, 19);
inline constexpr QRect navigator(632, 648, 89, 25);

// Working controls that lie outside the client area.
inline constexpr QRect diagnosticText(740, 0, 200, 100);
inline constexpr QRect importList(740, 110, 200, 100);

} // namespace kavetra::layout
