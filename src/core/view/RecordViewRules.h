#pragma once

#include "core/view/Rgb.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The colours the record view and its lamps use.
namespace colours {
inline constexpr Rgb window{240, 240, 240};
inline constexpr Rgb valueBox{255, 255, 255};
inline constexpr Rgb selectedValueBox{255, 255, 192};
inline constexpr Rgb lampUnknown{192, 192, 192};
inline constexpr Rgb lampSet{0, 255, 0};
inline constexpr Rgb lampClear{255, 0, 0};
inline constexpr Rgb greyText{128, 128, 128};
// The first AIS panel's channels are never decoded: their boxes and units are drawn faintly.
inline constexpr Rgb unusedChannelText{192, 192, 192};
} // namespace colours

inline constexpr int lampCount = 6;

// The six subsystem lamps, left to right EPS, COM, ADCS1, ADCS2, AIS1, AIS2. Records of text
// dumps carry no flags: while the opened path holds "txt" (exact case) all lamps are grey.
// Otherwise a lamp is green when its flag character is "1" and red for anything else, a
// missing character included.
std::array<Rgb, lampCount> lampColours(std::string_view subsystemFlags,
                                       std::string_view currentPath);

// The receive time as the RX label shows it: its first 19 characters (date and time to the
// second), a shorter text whole.
std::string rxLabelText(std::string_view rxTimeText);

// Seconds since 1970-01-01 of a clock text "yyyy-MM-dd HH:mm:ss" or a date alone
// "yyyy-MM-dd" (midnight); no value for anything else.
std::optional<std::int64_t> parseClockText(std::string_view text);

// Whole seconds from the RTC label's time to the RX label's time (negative when the satellite
// clock is ahead); no value when either cannot be read, and the label then keeps its text.
std::optional<std::int64_t> clockDifference(std::string_view rtcLabel, std::string_view rxLabel);

// "#<position> / <maximum>".
std::string counterText(int position, int maximum);

} // namespace kavetra
