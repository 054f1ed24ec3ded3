#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// Where the station's web server listens: "127.0.0.1:8734", "0.0.0.0:8734", "[::1]:8734",
// "[::]:8734" or "localhost:8734".
struct ListenAddress {
    // Without the brackets of an IPv6 address.
    std::string host;
    int port = 0;
};

// The address of "HOST:PORT" (port 1 to 65535; an IPv6 host in brackets); none for another text.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

} // namespace kavetra
