/*
 * Splits "HOST:PORT" at its last colon into a ListenAddress, strips the brackets of an IPv6 host
 * and refuses any other text.
 */
#include "core/config/ListenAddress.h"

#include <charconv>

namespace kavetra {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    // A bracketed host must hold something: "[::1]:8734" gives "::1", while "[]:8734" fails the
    // size check; an unbracketed host with a colon is refused.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 address needs its brackets
    }
    for (const char c : host) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' || c == '%';
        if (!allowed) {
            return std::nullopt;
        }
    }
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars must consume the whole port text and give 1 to 65535, so "80x", "-1" and "0" are
    // all refused.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port < 1 || port > 65535) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), port};
}

} // namespace kavetra
