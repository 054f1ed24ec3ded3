/*
 * Holds one constant row per beacon channel, in channel order: caption, unit, panel, pixel
 * position and the rule that formats its value. Callers read the rows through
 * ChannelTable::channel, which throws std::out_of_range for an index outside the table, or through
 * all(). Each row gets its vertical place from row(n), and the three gyro channels share row 1 at
 * left edges 240 pixels apart. Channel 21 belongs to Panel::Hidden with offset 0, and panelCaption
 * gives the group box title for every other panel.
 */
#include "core/telemetry/ChannelTable.h"

namespace kavetra {

namespace {
// The top edge of row n is an 8-pixel margin plus 16 pixels per row, so row(1) is 24 and row(11),
// the uptime's row, is 184.
constexpr int row(int n) {
    return 8 + 16 * n;
}
} // namespace

// clang-format off
const std::array<ChannelInfo, channelCount> ChannelTable::s_channels = {{
    /*  0 */ {"Boot Count",       "",   Panel::Com,   row(1),  8,   ValueRule::Decimal},
    /*  1 */ {"Packets RX",       "",   Panel::Com,   row(2),  8,   ValueRule::Decimal},
    /*  2 */ {"Packets TX",       "",   Panel::Com,   row(3),  8,   ValueRule::Decimal},
    /*  3 */ {"Latest RSSI",      "",   Panel::Com,   row(4),  8,   ValueRule::Decimal},
    /*  4 */ {"Bit Corrections",  "",   Panel::Com,   row(5),  8,   ValueRule::Decimal},
    /*  5 */ {"Byte Corrections", "",   Panel::Com,   row(6),  8,   ValueRule::Decimal},
    /*  6 */ {"Boot Count",       "",   Panel::Eps,   row(1),  8,   ValueRule::Decimal},
    // The uptime sits below channel 13 after two empty rows; its unit label is never seen.
    /*  7 */ {"Uptime",           "s",  Panel::Eps,   row(11), 8,   ValueRule::Uptime},
    /*  8 */ {"Battery Voltage",  "mV", Panel::Eps,   row(3),  8,   ValueRule::Decimal},
    /*  9 */ {"Cell Balance",     "mV", Panel::Eps,   row(4),  8,   ValueRule::Decimal},
    /* 10 */ {"Battery Current",  "mA", Panel::Eps,   row(5),  8,   ValueRule::Decimal},
    /* 11 */ {"PV Power",         "",   Panel::Eps,   row(6),  8,   ValueRule::Decimal},
    /* 12 */ {"Temperature",      "C",  Panel::Eps,   row(7),  8,   ValueRule::Decimal},
    /* 13 */ {"PA Temperature",   "C",  Panel::Eps,   row(8),  8,   ValueRule::Decimal},
    /* 14 */ {"Boot Count",       "",   Panel::Ais2,  row(1),  8,   ValueRule::Decimal},
    /* 15 */ {"Unique MSSI",      "",   Panel::Ais2,  row(2),  8,   ValueRule::Hexadecimal},
    /* 16 */ {"State",            "",   Panel::Adcs1, row(1),  8,   ValueRule::Decimal},
    /* 17 */ {"Bdot X",           "",   Panel::Adcs1, row(2),  8,   ValueRule::Decimal},
    /* 18 */ {"Bdot Y",           "",   Panel::Adcs1, row(3),  8,   ValueRule::Decimal},
    /* 19 */ {"Bdot Z",           "",   Panel::Adcs1, row(4),  8,   ValueRule::Decimal},
    /* 20 */ {"3.3 Voltage",      "V",  Panel::Eps,   row(2),  8,   ValueRule::Decimal},
    // The second PV power value has a row of its own that lies outside the window.
    /* 21 */ {"PV Power",         "",   Panel::Hidden, 0,      8,   ValueRule::Decimal},
    /* 22 */ {"CRC OK",           "",   Panel::Ais2,  row(3),  8,   ValueRule::Decimal},
    /* 23 */ {"MMSI",             "",   Panel::Ais2,  row(4),  8,   ValueRule::Decimal},
    /* 24 */ {"Lon. E",           "",   Panel::Ais2,  row(5),  8,   ValueRule::Decimal},
    /* 25 */ {"Lat. N",           "",   Panel::Ais2,  row(6),  8,   ValueRule::Decimal},
    /* 26 */ {"Lon. E",           "",   Panel::Ais1,  row(5),  8,   ValueRule::Decimal},
    /* 27 */ {"Lat. N",           "",   Panel::Ais1,  row(6),  8,   ValueRule::Decimal},
    /* 28 */ {"MMSI",             "",   Panel::Ais1,  row(4),  8,   ValueRule::Decimal},
    /* 29 */ {"CRC OK",           "",   Panel::Ais1,  row(3),  8,   ValueRule::Decimal},
    /* 30 */ {"Unique MSSI",      "",   Panel::Ais1,  row(2),  8,   ValueRule::Decimal},
    /* 31 */ {"Boot Count",       "",   Panel::Ais1,  row(1),  8,   ValueRule::Decimal},
    /* 32 */ {"Gyro X",           "",   Panel::Adcs2, row(1),  8,   ValueRule::Decimal},
    /* 33 */ {"Gyro Y",           "",   Panel::Adcs2, row(1),  248, ValueRule::Decimal},
    /* 34 */ {"Gyro Z",           "",   Panel::Adcs2, row(1),  488, ValueRule::Decimal},
}};
// clang-format on

std::string_view ChannelTable::panelCaption(Panel panel) {
    // Each visible panel has a title; Hidden has no group box, so it falls through to the empty
    // text after the switch, as does any value outside the enumeration.
    switch (panel) {
    case Panel::Com:
        return "COM";
    case Panel::Eps:
        return "EPS";
    case Panel::Adcs1:
        return "ADCS1";
    case Panel::Adcs2:
        return "ADCS2";
    case Panel::Ais1:
        return "AIS 1";
    case Panel::Ais2:
        return "AIS 2";
    case Panel::Hidden:
        break;
    }
    return {};
}

} // namespace kavetra
