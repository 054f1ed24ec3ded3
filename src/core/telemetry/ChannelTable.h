#pragma once

#include <array>
#include <string_view>

namespace kavetra {

inline constexpr int channelCount = 35;

// The group box a channel's selector, value box and unit label stand in.
enum class Panel { Com, Eps, Adcs1, Adcs2, Ais1, Ais2, Hidden };

// How a channel's value is written in its value box (and so in the TLM report).
enum class ValueRule { Decimal, Uptime, Hexadecimal };

struct ChannelInfo {
    std::string_view caption;
    std::string_view unit;
    Panel panel;
    // Top edge of the row inside its panel, in pixels at 96 dpi.
    int rowOffset;
    // Left edge of the selector inside its panel (the ADCS2 strip holds three channels side
    // by side); the value box sits 128 to the right of it and the unit label 184.
    int left;
    ValueRule rule;
};

// The fixed table of the 35 beacon channels. The index is the channel's identity:
// captions repeat across panels, so never look a channel up by its caption.
class ChannelTable {
public:
    static const ChannelInfo& channel(int index) { return s_channels.at(index); }
    static const std::array<ChannelInfo, channelCount>& all() { return s_channels; }
    static std::string_view panelCaption(Panel panel);

private:
    static const std::array<ChannelInfo, channelCount> s_channels;
};

// Channel numbers that other parts of the program single out.
inline constexpr int uptimeChannel = 7;
inline constexpr int uniqueMssiChannel = 15;

} // namespace kavetra
