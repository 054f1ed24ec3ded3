/*
 * Keeps one key per channel in a constant array in channel order, so entry n names channel n of
 * ChannelTable; the array is sized by channelCount.
 */
#include "core/telemetry/ChannelKeys.h"

#include <array>

namespace kavetra {

namespace {

// clang-format off
constexpr std::array<std::string_view, channelCount> keys = {
    /*  0 */ "com_boot_count",
    /*  1 */ "com_packets_rx",
    /*  2 */ "com_packets_tx",
    /*  3 */ "com_latest_rssi",
    /*  4 */ "com_bit_corrections",
    /*  5 */ "com_byte_corrections",
    /*  6 */ "eps_boot_count",
    /*  7 */ "eps_uptime",
    /*  8 */ "eps_battery_voltage",
    /*  9 */ "eps_cell_balance",
    /* 10 */ "eps_battery_current",
    /* 11 */ "eps_pv_power",
    /* 12 */ "eps_temperature",
    /* 13 */ "eps_pa_temperature",
    /* 14 */ "ais2_boot_count",
    /* 15 */ "ais2_unique_mssi",
    /* 16 */ "adcs1_state",
    /* 17 */ "adcs1_bdot_x",
    /* 18 */ "adcs1_bdot_y",
    /* 19 */ "adcs1_bdot_z",
    /* 20 */ "eps_3_3_voltage",
    // The second PV power value has no row in the window; it follows the EPS one.
    /* 21 */ "eps_pv_power_2",
    /* 22 */ "ais2_crc_ok",
    /* 23 */ "ais2_mmsi",
    /* 24 */ "ais2_lon_e",
    /* 25 */ "ais2_lat_n",
    /* 26 */ "ais1_lon_e",
    /* 27 */ "ais1_lat_n",
    /* 28 */ "ais1_mmsi",
    /* 29 */ "ais1_crc_ok",
    /* 30 */ "ais1_unique_mssi",
    /* 31 */ "ais1_boot_count",
    /* 32 */ "adcs2_gyro_x",
    /* 33 */ "adcs2_gyro_y",
    /* 34 */ "adcs2_gyro_z",
};
// clang-format on

} // namespace

// at() throws std::out_of_range for an index outside 0..34; a negative index turns into a huge
// size_t and throws as well.
std::string_view channelKey(int index) {
    return keys.at(static_cast<size_t>(index));
}

} // namespace kavetra
