/*
 * Maps a TCP client state code to its status text and lamp colour by indexing a ten-row table kept
 * in state-code order; a code outside the table gives an empty status.
 */
#include "core/view/ConnectionStatus.h"

#include <array>

namespace kavetra {

namespace {

constexpr Rgb grey{192, 192, 192};
constexpr Rgb yellow{255, 255, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb red{255, 0, 0};

struct StatusRow {
    std::string_view text;
    Rgb lamp;
};

// The rows stand in the order of the codes 0 to 9, so a code is its row's index; moving a row
// would mislabel states.
constexpr std::array<StatusRow, 10> statusTable{{
    {"Closed", grey},
    {"Open", yellow},
    {"Listening", yellow},
    {"Connection pending", yellow},
    {"Resolving host", yellow},
    {"Host resolved", yellow},
    {"Connecting", yellow},
    {"Connected", green},
    {"Peer is closing the connection", yellow},
    {"Error", red},
}};

} // namespace

ConnectionStatus connectionStatusOf(int stateCode) {
    if (stateCode < 0 || stateCode >= static_cast<int>(statusTable.size())) {
        return {};
    }
    const StatusRow& row = statusTable[static_cast<size_t>(stateCode)];
    return {row.text, row.lamp};
}

} // namespace kavetra
