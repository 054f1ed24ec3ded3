#pragma once

#include "core/view/Rgb.h"

#include <optional>
#include <string_view>

namespace kavetra {

// The TCP client's state codes as the connection status shows them.
enum ConnectionState : int {
    StateClosed = 0,
    StateOpen = 1,
    StateListening = 2,
    StateConnectionPending = 3,
    StateResolvingHost = 4,
    StateHostResolved = 5,
    StateConnecting = 6,
    StateConnected = 7,
    StatePeerClosing = 8,
    StateError = 9,
};

// The connection status text and lamp colour of one state code.
struct ConnectionStatus {
    std::string_view text;
    // No colour for a code outside 0 to 9: the lamp keeps the one it has.
    std::optional<Rgb> lamp;
};

// "Connected" is green, "Error" red, "Closed" grey, every other state yellow; a code outside
// 0 to 9 gives an empty text and no colour.
ConnectionStatus connectionStatusOf(int stateCode);

} // namespace kavetra
