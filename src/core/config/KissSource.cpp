/*
 * Turns one KISS_SOURCE or --kiss-source text into a KissSource, or into an error text ready to
 * show. parseKissSource splits the text into blank-separated words, hands the first to readTcp or
 * readSerial by its scheme, then reads the name= option; an unnamed source takes kissSourceAddress
 * as its name. The readers fill the KissSource they are given as they go, so after an error it may
 * be half filled and only the error counts. kissSourceNamesError is a separate check over a whole
 * list of sources that have already been read.
 */
#include "core/config/KissSource.h"

#include "core/config/WholeNumber.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kavetra {

namespace {

constexpr size_t longestName = 64;

// The speeds a serial port is set to by number on Linux.
constexpr std::array<int, 16> serialSpeeds{300,    600,    1200,   2400,   4800,   9600,
                                           19200,  38400,  57600,  115200, 230400, 460800,
                                           500000, 576000, 921600, 1000000};

// True when text begins with prefix, ignoring the letter case of text; only text is lowered, so
// prefix must be written in lower case, as every caller here does.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '@' || c == '/';
}

std::string readTcp(std::string_view rest, KissSource& source) {
    source.kind = KissSource::Kind::Tcp;
    if (rest.find_first_of("/?#") != std::string_view::npos) {
        return "a tcp:// source is tcp://HOST:PORT, without a path or options";
    }
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return "the IPv6 address has no closing ]";
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (after.empty() || after.front() != ':') {
            return "no port: give tcp://HOST:PORT";
        }
        port = after.substr(1);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return "no port: give tcp://HOST:PORT";
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            return "an IPv6 address goes in brackets: tcp://[::1]:8001";
        }
    }
    if (host.empty()) {
        return "no host: give tcp://HOST:PORT";
    }
    // The port text must give a whole number from 1 to 65535; "0" or "70000" is refused, quoted in
    // the error.
    const auto value = wholeNumber(port);
    if (!value || *value < 1 || *value > 65535) {
        return "the port \"" + std::string(port) + "\" is not a number from 1 to 65535";
    }
    source.host = std::string(host);
    source.port = static_cast<int>(*value);
    return {};
}

std::string readSerial(std::string_view rest, KissSource& source) {
    source.kind = KissSource::Kind::Serial;
    source.baud = defaultSerialBaud;
    const size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    if (path.empty() || path.front() != '/') {
        return "the device is no absolute path: give serial:///dev/ttyUSB0 (three slashes)";
    }
    source.device = std::string(path);
    if (question == std::string_view::npos) {
        return {};
    }
    std::string_view query = rest.substr(question + 1);
    // Options are split on "&" and each must be baud=N with N in serialSpeeds; a later baud=
    // overrides an earlier one, and an empty option such as the one in "?&baud=9600" is reported
    // as unknown.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view option = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (!startsWithIgnoringCase(option, "baud=")) {
            return "unknown option \"" + std::string(option) + "\" (a serial source takes baud=N)";
        }
        const std::string_view speed = option.substr(5);
        const auto value = wholeNumber(speed);
        if (!value || std::ranges::find(serialSpeeds, *value) == serialSpeeds.end()) {
            return "the speed \"" + std::string(speed) +
                   "\" is none a serial port takes (1200, 9600, 19200, 38400, 57600, 115200, ...)";
        }
        source.baud = static_cast<int>(*value);
    }
    return {};
}

} // namespace

std::string kissSourceAddress(const KissSource& source) {
    if (source.kind == KissSource::Kind::Serial) {
        return source.device;
    }
    // A host that holds a colon is taken for IPv6 and bracketed: host "::1" with port 8001 gives
    // "[::1]:8001".
    const bool ipv6 = source.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + source.host + "]" : source.host) + ":" + std::to_string(source.port);
}

KissSourceRead parseKissSource(std::string_view text) {
    KissSourceRead read;
    // The address, then options separated by blanks.
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        pos = end == std::string_view::npos ? text.size() : end;
    }
    if (words.empty()) {
        read.error = "empty: give tcp://HOST:PORT or serial:///dev/DEVICE";
        return read;
    }
    const std::string_view address = words.front();
    if (startsWithIgnoringCase(address, "tcp://")) {
        read.error = readTcp(address.substr(6), read.source);
    } else if (startsWithIgnoringCase(address, "serial://")) {
        read.error = readSerial(address.substr(9), read.source);
    } else {
        read.error = std::string(1, '"');
        read.error += address;
        read.error += "\" is no tcp://HOST:PORT or serial:///dev/DEVICE address";
    }
    if (!read.error.empty()) {
        return read;
    }
    // Every word after the address must be name=NAME, given at most once; any other word ends the
    // read with an error.
    bool named = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (!startsWithIgnoringCase(word, "name=")) {
            read.error = "unknown option \"" + std::string(word) + "\" (only name=NAME follows)";
            return read;
        }
        if (named) {
            read.error = "name= given twice";
            return read;
        }
        const std::string_view name = word.substr(5);
        if (name.empty() || name.size() > longestName ||
            !std::ranges::all_of(name, nameCharacter)) {
            read.error = "the name \"" + std::string(name) +
                         "\" is not 1 to 64 letters, digits and - _ . : @ /";
            return read;
        }
        read.source.name = std::string(name);
        named = true;
    }
    if (!named) {
        read.source.name = kissSourceAddress(read.source);
    }
    return read;
}

// Compares each name with every earlier one, exactly and with case, so the later of two equal
// names is the one reported; an empty list or a single source gives an empty text.
std::string kissSourceNamesError(const std::vector<KissSource>& sources) {
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (sources[i].name == sources[j].name) {
                return "two sources are named \"" + sources[i].name + "\": give each its own name=";
            }
        }
    }
    return {};
}

} // namespace kavetra
