/*
 * Parses MQTT_URL texts into an MqttUrl and checks topic prefixes. parseMqttUrl strips the scheme
 * (mqtts also sets TLS and port 8883), then the optional user part, then splits host from port;
 * every failure gives nothing rather than a partial result. percentDecoded turns the escapes of
 * user and password into bytes.
 */
#include "core/config/MqttUrl.h"

#include <charconv>

namespace kavetra {

namespace {

// prefix must be in lower case; only text is lowered.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Each "%" must be followed by two hex digits, so a "%4" at the end or "%zz" gives nothing; "%40"
// becomes the byte 4*16+0 = 64, an "@".
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<MqttUrl> parseMqttUrl(std::string_view text) {
    MqttUrl url;
    if (startsWithIgnoringCase(text, "mqtt://")) {
        text.remove_prefix(7);
    } else if (startsWithIgnoringCase(text, "mqtts://")) {
        text.remove_prefix(8);
        url.tls = true;
        url.port = 8883;
    } else {
        return std::nullopt;
    }
    // One trailing "/" is allowed and dropped; any other "/", "?" or "#" means a path, query or
    // fragment and is refused.
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    if (text.find_first_of("/?#") != std::string_view::npos) {
        return std::nullopt;
    }
    // The last "@" ends the user part: a password may itself hold one.
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = text.substr(0, at);
        // The first colon splits user from password, so the password may hold colons; without a
        // colon the password is empty, but hasUser is still set.
        const size_t colon = userInfo.find(':');
        const auto user = percentDecoded(userInfo.substr(0, colon));
        const auto password = colon == std::string_view::npos
                                  ? std::optional<std::string>(std::string())
                                  : percentDecoded(userInfo.substr(colon + 1));
        if (!user || !password) {
            return std::nullopt;
        }
        url.user = *user;
        url.password = *password;
        url.hasUser = true;
        text.remove_prefix(at + 1);
    }
    std::string_view portText;
    // A bracketed host ends at "]" and may be followed only by ":PORT"; "[]" is refused. Otherwise
    // the first colon ends the host, so an unbracketed IPv6 address such as "::1" leaves an empty
    // host or a bad port and fails.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        url.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            portText = rest.substr(1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    } else {
        const size_t colon = text.find(':');
        url.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = text.substr(colon + 1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    }
    if (url.host.empty() || url.host.find_first_of(" []") != std::string::npos) {
        return std::nullopt;
    }
    if (!portText.empty()) {
        int port = 0;
        const char* end = portText.data() + portText.size();
        const auto [next, error] = std::from_chars(portText.data(), end, port);
        // The port must fill the whole text and carry no sign; with no port text the scheme's
        // default port stays.
        if (error != std::errc() || next != end || port < 1 || port > 65535 ||
            portText.front() == '+' || portText.front() == '-') {
            return std::nullopt;
        }
        url.port = port;
    }
    return url;
}

std::optional<std::string> topicPrefix(std::string_view text) {
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    // The NUL is passed with an explicit length of 3, since a plain literal would end before it.
    // "kavetra/" gives "kavetra", while "a//b", "$SYS" or "/a" give nothing.
    if (text.empty() || text.front() == '$' || text.front() == '/' ||
        text.find_first_of(std::string_view("+#\0", 3)) != std::string_view::npos ||
        text.find("//") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text);
}

} // namespace kavetra
